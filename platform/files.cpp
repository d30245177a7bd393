#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::mutex g_driveMutex;
std::optional<std::vector<Drive>> g_drives;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Mount table fields escape blanks and a few other bytes as octal "\040".
std::string UnescapeMountField(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::isdigit((unsigned char)s[i + 1]) && std::isdigit((unsigned char)s[i + 2]) &&
            std::isdigit((unsigned char)s[i + 3])) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsNetworkFs(const std::string& fs)
{
    return fs == "cifs" || fs == "smb3" || fs == "smbfs" || fs == "nfs" || fs == "nfs4";
}

bool UnderUserVolumes(const std::string& mp)
{
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"})
        if (mp.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool BlockDeviceRemovable(const std::string& device)
{
    // /dev/sdb1 -> /sys/class/block/sdb1/../removable covers partitions,
    // /sys/class/block/sdb/removable the whole disk.
    if (device.rfind("/dev/", 0) != 0)
        return false;
    std::string name = device.substr(5);
    for (std::string probe : {"/sys/class/block/" + name + "/removable",
                              "/sys/class/block/" + name + "/../removable"}) {
        std::ifstream f(probe);
        int v = 0;
        if (f >> v)
            return v == 1;
    }
    return false;
}

// "//server/share" (SMB) and "server:/export" (NFS) as "\\server\share".
std::string RemoteNameOf(const std::string& device, const std::string& fs)
{
    std::string unc;
    if (fs == "nfs" || fs == "nfs4") {
        auto colon = device.find(':');
        if (colon == std::string::npos)
            return {};
        unc = "\\\\" + device.substr(0, colon);
        std::string exp = device.substr(colon + 1);
        for (char& c : exp)
            if (c == '/')
                c = '\\';
        while (!exp.empty() && exp.back() == '\\')
            exp.pop_back();
        unc += exp.empty() ? std::string("\\") : exp;
    } else {
        unc = device;
        for (char& c : unc)
            if (c == '/')
                c = '\\';
        while (unc.size() > 2 && unc.back() == '\\')
            unc.pop_back();
    }
    return unc;
}

std::vector<Drive> ReadMachineDrives()
{
    std::vector<Drive> drives;
    drives.push_back(Drive{'C', "/", DriveType::Fixed, {}});
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    std::vector<Drive> extra;
    while (std::getline(mounts, line)) {
        std::istringstream in(line);
        std::string dev, mp, fs;
        if (!(in >> dev >> mp >> fs))
            continue;
        dev = UnescapeMountField(dev);
        mp = UnescapeMountField(mp);
        Drive d;
        d.mountPoint = mp;
        if (IsNetworkFs(fs)) {
            d.type = DriveType::Remote;
            d.remoteName = RemoteNameOf(dev, fs);
        } else if (!UnderUserVolumes(mp)) {
            continue;
        } else if (fs == "iso9660" || fs == "udf" || dev.rfind("/dev/sr", 0) == 0) {
            d.type = DriveType::CdRom;
        } else if (fs == "tmpfs" || fs == "ramfs") {
            d.type = DriveType::RamDisk;
        } else if (BlockDeviceRemovable(dev)) {
            d.type = DriveType::Removable;
        } else {
            d.type = DriveType::Fixed;
        }
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const Drive& e) { return e.mountPoint == mp; }))
            extra.push_back(d);
    }
    std::sort(extra.begin(), extra.end(),
              [](const Drive& a, const Drive& b) { return a.mountPoint < b.mountPoint; });
    char letter = 'D';
    for (Drive& d : extra) {
        if (letter > 'Z')
            break;
        d.letter = letter++;
        drives.push_back(d);
    }
    return drives;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> SplitComponents(std::string_view rest)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i]))
            ++i;
        size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i]))
            ++i;
        if (i > start)
            parts.emplace_back(rest.substr(start, i - start));
    }
    return parts;
}

std::string JoinHost(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

// Finds the entry of folder `dir` that matches `name`, exactly if it exists,
// else ignoring letter case (first in byte order); else the name as given.
std::string MatchComponent(const std::string& dir, const std::string& name)
{
    std::string exact = JoinHost(dir, name);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return name;
    std::optional<std::string> best;
    while (dirent* e = readdir(d)) {
        std::string_view n(e->d_name);
        if (EqualNoCase(n, name) && (!best || n < *best))
            best = std::string(n);
    }
    closedir(d);
    return best ? *best : name;
}

std::string HostCurrentDirectory()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20))
            return "/";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Resolves components onto a root, clamping ".." at the root.
std::string ResolveUnder(const std::string& root, const std::vector<std::string>& parts)
{
    std::vector<std::string> resolved;
    for (const std::string& p : parts) {
        if (p == ".")
            continue;
        if (p == "..") {
            if (!resolved.empty())
                resolved.pop_back();
            continue;
        }
        std::string dir = root;
        for (const auto& r : resolved)
            dir = JoinHost(dir, r);
        resolved.push_back(MatchComponent(dir, p));
    }
    std::string out = root;
    for (const auto& r : resolved)
        out = JoinHost(out, r);
    return out;
}

std::optional<Drive> DriveForLetter(char letter)
{
    letter = char(std::toupper((unsigned char)letter));
    for (const Drive& d : GetDrives())
        if (d.letter == letter)
            return d;
    return std::nullopt;
}

bool GlobMatch(std::string_view pat, std::string_view name)
{
    // "*.*" matches every name, as a Windows search does, dotless ones too.
    if (pat == "*.*" || pat == "*")
        return true;
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || LowerAscii(pat[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*')
        ++p;
    return p == pat.size();
}

} // namespace

std::vector<Drive> GetDrives()
{
    std::lock_guard lock(g_driveMutex);
    if (!g_drives)
        g_drives = ReadMachineDrives();
    return *g_drives;
}

void SetDriveTable(std::vector<Drive> drives)
{
    std::lock_guard lock(g_driveMutex);
    for (Drive& d : drives)
        d.letter = char(std::toupper((unsigned char)d.letter));
    g_drives = std::move(drives);
}

void ResetDriveTable()
{
    std::lock_guard lock(g_driveMutex);
    g_drives.reset();
}

bool ToHostPath(std::string_view path, std::string& host)
{
    // "\\server\share\rest": a mounted network share. NFS exports can name
    // several components ("\\server\srv\data"); the longest match wins.
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::vector<std::string> parts = SplitComponents(path);
        if (parts.size() < 2)
            return false;
        const Drive* best = nullptr;
        size_t bestLen = 0;
        std::vector<Drive> drives = GetDrives();
        for (const Drive& d : drives) {
            if (d.type != DriveType::Remote)
                continue;
            std::vector<std::string> share = SplitComponents(d.remoteName);
            if (share.size() < 2 || share.size() > parts.size() || share.size() <= bestLen)
                continue;
            bool match = true;
            for (size_t i = 0; i < share.size() && match; ++i)
                match = EqualNoCase(share[i], parts[i]);
            if (match) {
                best = &d;
                bestLen = share.size();
            }
        }
        if (!best) {
            errno = ENOENT;
            return false;
        }
        host = ResolveUnder(best->mountPoint, std::vector<std::string>(parts.begin() + long(bestLen), parts.end()));
        return true;
    }
    // "X:..." with a drive letter.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0])) {
        auto drive = DriveForLetter(path[0]);
        if (!drive) {
            errno = ENOENT;
            return false;
        }
        host = ResolveUnder(drive->mountPoint, SplitComponents(path.substr(2)));
        return true;
    }
    // "\dir": on the drive of the current folder.
    if (!path.empty() && IsSeparator(path[0])) {
        std::string cwd = CurrentDirectory();
        auto drive = DriveForLetter(cwd[0]);
        if (!drive) {
            errno = ENOENT;
            return false;
        }
        host = ResolveUnder(drive->mountPoint, SplitComponents(path));
        return true;
    }
    // Relative to the working folder.
    std::string base = HostCurrentDirectory();
    std::vector<std::string> parts = SplitComponents(path);
    std::string out = base;
    for (const auto& p : parts)
        out = JoinHost(out, p == "." || p == ".." ? p : MatchComponent(out, p));
    host = out;
    return true;
}

std::string ToDrivePath(std::string_view hostPath)
{
    std::string hp(hostPath);
    const Drive* best = nullptr;
    std::vector<Drive> drives = GetDrives();
    for (const Drive& d : drives) {
        if (d.letter == 'C' && d.mountPoint == "/")
            continue;
        const std::string& mp = d.mountPoint;
        bool inside = hp == mp || (hp.rfind(mp, 0) == 0 && (mp.back() == '/' || hp[mp.size()] == '/'));
        if (inside && (!best || mp.size() > best->mountPoint.size()))
            best = &d;
    }
    std::string rest;
    char letter = 'C';
    if (best) {
        letter = best->letter;
        rest = hp.substr(best->mountPoint.size());
    } else {
        rest = hp;
    }
    std::string out(1, letter);
    out += ":";
    for (const std::string& p : SplitComponents(rest))
        out += "\\" + p;
    if (out.size() == 2)
        out += "\\";
    return out;
}

std::string CurrentDirectory() { return ToDrivePath(HostCurrentDirectory()); }

bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries)
{
    entries.clear();
    size_t cut = pattern.find_last_of("\\/");
    std::string_view folder = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
    std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (mask.empty())
        return false;
    std::string host;
    if (!ToHostPath(folder.empty() ? std::string_view(".") : folder, host))
        return false;
    DIR* d = opendir(host.c_str());
    if (!d)
        return false;
    bool atRoot = false;
    for (const Drive& dr : GetDrives()) {
        char real[PATH_MAX], mp[PATH_MAX];
        if (realpath(host.c_str(), real) && realpath(dr.mountPoint.c_str(), mp) &&
            std::strcmp(real, mp) == 0)
            atRoot = true;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == ".." && atRoot)
            continue;
        if (name == "." && atRoot)
            continue;
        if (!GlobMatch(mask, name))
            continue;
        FindEntry fe;
        fe.name = name;
        struct stat st;
        std::string full = JoinHost(host, name);
        if (stat(full.c_str(), &st) == 0) {
            fe.isDirectory = S_ISDIR(st.st_mode);
            fe.size = fe.isDirectory ? 0 : std::uint64_t(st.st_size);
        } else {
            continue; // dangling link or vanished meanwhile
        }
        entries.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return true;
}

std::FILE* OpenFile(std::string_view path, const char* mode)
{
    std::string host;
    if (!ToHostPath(path, host))
        return nullptr;
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return std::fopen(host.c_str(), mode);
}

bool FileExists(std::string_view path)
{
    std::string host;
    struct stat st;
    return ToHostPath(path, host) && stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path)
{
    std::string host;
    struct stat st;
    return ToHostPath(path, host) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(std::string_view path)
{
    std::string host;
    if (!ToHostPath(path, host))
        return false;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file without write permission is read-only, as the desktop shows
    // it, and stays, even where the folder would let it be unlinked (and
    // for root, whom access() lets write anything). A link has no
    // permissions of its own and goes as a link.
    if (!S_ISLNK(st.st_mode) &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(host.c_str(), W_OK) != 0)) {
        errno = EACCES;
        return false;
    }
    return unlink(host.c_str()) == 0;
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Open(std::string_view path)
{
    Abort();
    if (!ToHostPath(path, m_target))
        return false;
    struct stat st;
    if (stat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    size_t slash = m_target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : m_target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string tmpl = JoinHost(dir == "." ? "" : dir, "." + base + ".XXXXXX");
    if (dir == ".")
        tmpl = "." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    m_temp = name.data();
    m_stream = fdopen(fd, "w+b");
    if (!m_stream) {
        int err = errno;
        close(fd);
        unlink(m_temp.c_str());
        m_temp.clear();
        errno = err;
        return false;
    }
    // New files get the usual 0666 & ~umask; replaced files keep theirs.
    mode_t mode;
    if (stat(m_target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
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
    ok = (std::fclose(m_stream) == 0) && ok;
    m_stream = nullptr;
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
        m_temp.clear();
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

bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& data, std::uint64_t maxBytes)
{
    std::FILE* f = OpenFile(path, "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        return false;
    }
    if (std::uint64_t(st.st_size) > maxBytes) {
        std::fclose(f);
        errno = EFBIG;
        return false;
    }
    data.clear();
    // Read in pieces rather than trusting the size: files can change while read.
    std::uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data.size() + n > maxBytes) {
            std::fclose(f);
            errno = EFBIG;
            return false;
        }
        data.insert(data.end(), buf, buf + n);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace plat
