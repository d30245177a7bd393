// Moving files into a trash: the home trash, or the one at the top of the
// file's volume. Each trash is a folder with files/, where the deleted files
// lie under unique names, and info/, with one NAME.trashinfo per file that
// tells where it came from and when it went.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/files/files_p.h"
#include "platform/files/trash.h"

namespace plat {
namespace {

// Trash folders that we make are the user's alone, and so are the records
// in them: they tell where every deleted file lived.
constexpr mode_t kTrashFolderMode = 0700;
constexpr mode_t kInfoFileMode = 0600;
// Names tried for one file (a.jpg, a.2.jpg, a.3.jpg, ...) before its trash
// counts as full.
constexpr int kMaxNameTries = 10000;
constexpr const char kInfoSuffix[] = ".trashinfo";

std::string ParentFolder(const std::string& host)
{
    const std::size_t cut = host.rfind('/');
    return cut == std::string::npos ? "." : cut == 0 ? "/" : host.substr(0, cut);
}

// How far a trash folder must be trusted. One at the top of a volume that
// others can write to must be a real folder of ours: anyone could have put
// a link or a folder of their own there to catch what we delete.
enum class Trust { HomeTrash, VolumeTrash };

// Makes a missing trash folder, and the folders above it, each in a parent
// that passes RemoveFile's rule for changes (root passes access() always,
// so the mode bits decide).
bool MakeFolder(const std::string& dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0)
        return true;   // it is there; whether it will do is checked by the caller
    if (errno != ENOENT || dir == "/" || dir == ".")
        return false;
    const std::string parent = ParentFolder(dir);
    if (!MakeFolder(parent) || stat(parent.c_str(), &st) != 0 || !detail::MayChange(parent, st.st_mode))
        return false;
    return mkdir(dir.c_str(), kTrashFolderMode) == 0 || errno == EEXIST;
}

// A trash folder that files may be put into: a folder that passes the
// rule for changes, and for a volume's trash one of ours that is no link.
bool IsUsableFolder(const std::string& dir, Trust trust)
{
    struct stat st;
    if (trust == Trust::VolumeTrash) {
        if (lstat(dir.c_str(), &st) != 0 || st.st_uid != geteuid())
            return false;
    } else if (stat(dir.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && detail::MayChange(dir, st.st_mode);
}

// Makes the trash with its files/ and info/ where they are missing.
bool PrepareTrash(const std::string& dir, Trust trust)
{
    for (const std::string& d : {dir, dir + "/files", dir + "/info"})
        if (!MakeFolder(d) || !IsUsableFolder(d, trust))
            return false;
    return true;
}

// The device of a path, or of the nearest folder above it that exists: the
// home trash may not have been made yet.
bool DeviceOf(std::string path, dev_t& device)
{
    struct stat st;
    while (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || path == "/" || path == ".")
            return false;
        path = ParentFolder(path);
    }
    device = st.st_dev;
    return true;
}

// The mount point of the volume that holds `folder` (a path without links):
// the highest folder above it on the same device.
std::string MountPointOf(std::string folder, dev_t device)
{
    while (folder != "/") {
        const std::string parent = ParentFolder(folder);
        struct stat st;
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

struct Trash {
    std::string dir;      // holds files/ and info/
    std::string topdir;   // the volume's mount point, empty for the home trash
};

// The trash on the file's own volume, made where it is missing; false when
// there is none that can take the file.
bool FindTrash(const std::string& folder, dev_t device, Trash& trash)
{
    const std::string home = HomeTrashFolder();
    dev_t homeDevice;
    if (!home.empty() && DeviceOf(home, homeDevice) && homeDevice == device) {
        trash = {home, {}};
        return PrepareTrash(home, Trust::HomeTrash);
    }

    const std::string topdir = MountPointOf(folder, device);
    const std::string uid = std::to_string(geteuid());
    // An administrator's trash for all users: a real folder with the sticky
    // bit, so that no user can take another's folder in it away. One that
    // fails these checks is not used at all.
    const std::string shared = detail::JoinHost(topdir, ".Trash");
    struct stat st;
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        trash = {detail::JoinHost(shared, uid), topdir};
        if (PrepareTrash(trash.dir, Trust::VolumeTrash))
            return true;
    }
    trash = {detail::JoinHost(topdir, ".Trash-" + uid), topdir};
    return PrepareTrash(trash.dir, Trust::VolumeTrash);
}

// a.jpg, a.2.jpg, a.3.jpg, ...; a name without an extension, or a hidden
// one such as ".profile", takes the number at its end.
std::string EntryName(const std::string& name, int n)
{
    if (n == 1)
        return name;
    const std::string number = "." + std::to_string(n);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

std::string InfoText(const std::string& originalPath)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EscapeTrashPath(originalPath) + "\nDeletionDate=" + date + "\n";
}

enum class Claim { Made, Taken, Failed };

// Writes info/NAME.trashinfo only if no such file is there: the record is
// what claims NAME in the trash, so two programs trashing at once never
// take the same name.
Claim WriteInfo(const std::string& file, const std::string& text)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kInfoFileMode);
    if (fd < 0)
        return errno == EEXIST ? Claim::Taken : Claim::Failed;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    if (close(fd) != 0 || done < text.size()) {
        unlink(file.c_str());
        return Claim::Failed;
    }
    return Claim::Made;
}

// Renames without replacing anything: a file left in files/ without its
// record must not be overwritten. 0 or the errno of the failure.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot promise it: look first.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies the file's bytes to `to`, a name that must not exist yet, with the
// file's permission bits. 0 or the errno of the failure; a failed copy
// leaves nothing behind.
int CopyNoReplace(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
    if (out < 0) {
        const int err = errno;
        close(in);
        return err;
    }
    int err = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = write(out, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                err = w < 0 ? errno : EIO;
            else
                done += w;
        }
        if (err)
            break;
    }
    close(in);
    if (close(out) != 0 && err == 0)
        err = errno;
    if (err)
        unlink(to.c_str());
    return err;
}

// A second name for the file in the trash, so that it keeps the bytes when
// the file's own name is replaced by a new file; a copy where the file
// system has no second names. 0 or the errno of the failure.
int KeepNoReplace(const std::string& from, const std::string& to, mode_t mode)
{
    if (link(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    return CopyNoReplace(from, to, mode);
}

enum class Placing { Move, Keep };

// The file's record and its entry in the trash of its volume, the entry
// moved there or kept there beside the file.
TrashResult PutInTrash(std::string_view path, Placing placing, KeptInTrash* kept = nullptr)
{
    std::string host;
    if (!ToHostPath(path, host))
        return TrashResult::Refused;
    if (const int refusal = detail::RemovalRefusal(host)) {
        errno = refusal;
        return TrashResult::Refused;
    }
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return TrashResult::Refused;
    // A replace writes the file a link leads to, so that is the one to keep.
    if (placing == Placing::Keep && S_ISLNK(st.st_mode)) {
        char* target = realpath(host.c_str(), nullptr);
        if (!target)
            return TrashResult::Refused;
        host = target;
        std::free(target);
        if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return TrashResult::Refused;
    }

    // The record names the file by its folder with links resolved, so that
    // it is restored to where the file really was; the file itself is not
    // resolved, as a link goes into the trash as a link.
    char* real = realpath(ParentFolder(host).c_str(), nullptr);
    if (!real)
        return TrashResult::Refused;
    const std::string folder = real;
    std::free(real);
    const std::string name = host.substr(host.rfind('/') + 1);
    const std::string original = detail::JoinHost(folder, name);

    Trash trash;
    if (!FindTrash(folder, st.st_dev, trash))
        return TrashResult::NoTrash;
    // A volume's trash names files from the volume's top, so that they are
    // restored even when the volume is mounted elsewhere next time.
    std::string recorded = original;
    if (!trash.topdir.empty())
        recorded = original.substr(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    const std::string text = InfoText(recorded);

    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string entry = EntryName(name, n);
        const std::string info = trash.dir + "/info/" + entry + kInfoSuffix;
        const Claim claim = WriteInfo(info, text);
        if (claim == Claim::Taken)
            continue;
        if (claim == Claim::Failed)
            return TrashResult::NoTrash;
        const std::string target = trash.dir + "/files/" + entry;
        const int err = placing == Placing::Move ? RenameNoReplace(host, target) : KeepNoReplace(host, target, st.st_mode);
        if (err == 0) {
            if (kept)
                *kept = {target, info};
            return TrashResult::Trashed;
        }
        unlink(info.c_str());
        if (err == EEXIST)
            continue;
        // Another program took the file away meanwhile: nothing to delete.
        if (lstat(host.c_str(), &st) != 0 && errno == ENOENT)
            return TrashResult::Refused;
        return TrashResult::NoTrash;
    }
    return TrashResult::NoTrash;
}

} // namespace

std::string HomeTrashFolder()
{
    // Relative values are to be ignored, as the base directory rules say.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return detail::JoinHost(data, "Trash");
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return detail::JoinHost(home, ".local/share/Trash");
    return {};
}

std::string EscapeTrashPath(std::string_view path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

TrashResult MoveToTrash(std::string_view path) { return PutInTrash(path, Placing::Move); }

TrashResult KeepInTrash(std::string_view path, KeptInTrash* kept) { return PutInTrash(path, Placing::Keep, kept); }

void UnkeepInTrash(const KeptInTrash& kept)
{
    // The entry first: a record without its file is one a file manager
    // drops, a file without its record one it cannot restore.
    if (!kept.file.empty() && unlink(kept.file.c_str()) == 0 && !kept.info.empty())
        unlink(kept.info.c_str());
}

} // namespace plat
