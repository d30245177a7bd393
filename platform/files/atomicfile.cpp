// Safe replacement of files: written into an unnamed file in the target's
// folder (O_TMPFILE) that is linked into place once complete, or, where the
// file system has no unnamed files, into a hidden temporary file beside the
// target that is renamed over it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/files/files_p.h"

namespace plat {
namespace {

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symbolic links to the file it ends at, which need not
// exist yet (a dangling link names the file to create). The path itself
// when it is no link.
bool FollowLinks(std::string path, std::string& out)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return false;
        if (size_t(n) >= target.size()) {
            errno = ENAMETOOLONG;   // the link changed while read
            return false;
        }
        target.resize(size_t(n));
        path = !target.empty() && target[0] == '/' ? target : detail::JoinHost(FolderOf(path), target);
    }
    errno = ELOOP;
    return false;
}

// Fresh hidden names beside `target`: ".name.XXXXXX" in its folder.
class HiddenNames {
public:
    explicit HiddenNames(const std::string& target)
        : m_target(target), m_folder(FolderOf(target)), m_base(target.substr(target.find_last_of('/') + 1)),
          m_pick(std::random_device{}())
    {
    }

    std::string Next()
    {
        static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string suffix(6, 'x');
        for (char& c : suffix)
            c = kLetters[m_pick() % (sizeof kLetters - 1)];
        const std::string file = "." + m_base + "." + suffix;
        return m_target.find('/') == std::string::npos ? file : detail::JoinHost(m_folder, file);
    }

private:
    const std::string& m_target;
    std::string m_folder;
    std::string m_base;
    std::mt19937 m_pick;
};

// Creates a new file with a fresh name beside `target`. The mode 0666 goes
// through the process's umask as for any new file, so the umask is neither
// read nor changed here.
int CreateTemporary(const std::string& target, std::string& name)
{
    HiddenNames names(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = names.Next();
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// An unnamed file in `folder`, as a new file would be made (0666 less the
// umask); -1 with errno set. EOPNOTSUPP (or EISDIR, EINVAL from kernels and
// file systems that do not know the flag) means: use a named one instead.
int CreateUnnamed(const std::string& folder)
{
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Gives the unnamed file `fd` the name `name`; EEXIST where it is taken.
bool LinkUnnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Without /proc, the descriptor itself (where this process may).
    const int err = errno;
    if (err == ENOENT && access("/proc/self/fd", F_OK) != 0)
        return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    errno = err;
    return false;
}

// Links the unnamed file into place at `target`. A new target is linked at
// once; an existing one cannot be linked over, so the file gets a fresh
// hidden name beside it first and that is renamed over the target: the old
// file stays whole until the rename, and the hidden name lives for two
// system calls only.
bool PlaceUnnamed(int fd, const std::string& target)
{
    if (LinkUnnamed(fd, target))
        return true;
    if (errno != EEXIST)
        return false;
    HiddenNames names(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = names.Next();
        if (!LinkUnnamed(fd, name)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (std::rename(name.c_str(), target.c_str()) == 0)
            return true;
        const int err = errno;
        unlink(name.c_str());
        errno = err;
        return false;
    }
    errno = EEXIST;
    return false;
}

// Makes a rename in `folder` durable. Best effort: some file systems
// cannot sync a folder, and the file itself is already in place.
void SyncFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Open(std::string_view path)
{
    Abort();
    std::string mapped;
    if (!ToHostPath(path, mapped))
        return false;
    // A link stays a link: what is replaced is the file it leads to.
    if (!FollowLinks(mapped, m_target))
        return false;
    // What is replaced must be a regular file that may be changed, and the
    // new file goes into a folder that may be changed: the rule by which
    // the desktop and file removal call a file read-only.
    struct stat st;
    const bool replacing = stat(m_target.c_str(), &st) == 0;
    if (replacing && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (replacing && !S_ISREG(st.st_mode)) {
        errno = ENODEV;
        return false;
    }
    if (replacing && !detail::MayChange(m_target, st.st_mode)) {
        errno = EACCES;
        return false;
    }
    const std::string folder = FolderOf(m_target);
    struct stat folderSt;
    if (stat(folder.c_str(), &folderSt) != 0)
        return false;
    if (!detail::MayChange(folder, folderSt.st_mode)) {
        errno = EACCES;
        return false;
    }
    m_unnamed = false;
    int fd = CreateUnnamed(folder);
    if (fd >= 0)
        m_unnamed = true;
    else if (NoUnnamedFiles(errno))
        fd = CreateTemporary(m_target, m_temp);
    if (fd < 0) {
        m_temp.clear();
        return false;
    }
    // A replaced file keeps its permissions; a new one has what the umask gave.
    if (replacing)
        fchmod(fd, st.st_mode & 07777);
    m_stream = fdopen(fd, "w+b");
    if (!m_stream) {
        int err = errno;
        close(fd);
        if (!m_unnamed)
            unlink(m_temp.c_str());
        m_temp.clear();
        errno = err;
        return false;
    }
    return true;
}

int AtomicFile::Descriptor() const { return m_stream ? fileno(m_stream) : -1; }

bool AtomicFile::Commit()
{
    if (!m_stream)
        return false;
    bool ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    ok = ok && fsync(fileno(m_stream)) == 0;
    int err = errno;
    if (m_unnamed) {
        // Named only now, whole; closing it unnamed would free it.
        ok = ok && PlaceUnnamed(fileno(m_stream), m_target);
        err = errno;
        ok = (std::fclose(m_stream) == 0) && ok;
        m_stream = nullptr;
        if (ok) {
            SyncFolder(FolderOf(m_target));
            return true;
        }
        errno = err ? err : EIO;
        return false;
    }
    ok = (std::fclose(m_stream) == 0) && ok;
    m_stream = nullptr;
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
        m_temp.clear();
        SyncFolder(FolderOf(m_target));
        return true;
    }
    if (!ok)
        errno = err ? err : EIO;
    err = errno;
    unlink(m_temp.c_str());
    m_temp.clear();
    errno = err;
    return false;
}

void AtomicFile::Abort()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool WriteFileAtomic(std::string_view path, const void* data, std::size_t size)
{
    AtomicFile f;
    if (!f.Open(path))
        return false;
    if (size && std::fwrite(data, 1, size, f.Stream()) != size)
        return false;
    return f.Commit();
}

} // namespace plat
