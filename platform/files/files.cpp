// Opening, testing, removing and reading files through the path mapping.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"
#include "platform/files/files_p.h"

namespace plat {

std::FILE* OpenFile(std::string_view path)
{
    std::string host;
    if (!ToHostPath(path, host))
        return nullptr;
    // Non-blocking, so that a pipe with no writer or a device cannot hold
    // the caller; only a regular file is read, and the flag is dropped again.
    int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO)
            errno = ENODEV;   // a socket: not a file either
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        close(fd);
        errno = err;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* f = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (!f) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

std::string OpenErrorText(int err)
{
    switch (err) {
    case ENODEV:
        return "It is not a regular file (a pipe, socket or device).";
    case EISDIR:
        return "It is a folder.";
    case ENOENT:
        return "The file does not exist.";
    case EACCES:
    case EPERM:
        return "There is no permission to read it.";
    case EFBIG:
        return "The file is too large.";
    default:
        return std::strerror(err);
    }
}

bool FileExists(std::string_view path)
{
    std::string host;
    struct stat st;
    return ToHostPath(path, host) && stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsSameFile(std::string_view a, std::string_view b)
{
    std::string hostA, hostB;
    struct stat stA, stB;
    return ToHostPath(a, hostA) && ToHostPath(b, hostB) && stat(hostA.c_str(), &stA) == 0 &&
           stat(hostB.c_str(), &stB) == 0 && stA.st_dev == stB.st_dev && stA.st_ino == stB.st_ino;
}

bool IdentifyFile(std::string_view path, FileId& id)
{
    std::string host;
    struct stat st;
    if (!ToHostPath(path, host) || stat(host.c_str(), &st) != 0)
        return false;
    id = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

bool CopyModificationTime(std::string_view from, std::string_view to)
{
    std::string hostFrom, hostTo;
    struct stat st;
    if (!ToHostPath(from, hostFrom) || !ToHostPath(to, hostTo) || stat(hostFrom.c_str(), &st) != 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, hostTo.c_str(), times, 0) == 0;
}

bool DirectoryExists(std::string_view path)
{
    std::string host;
    struct stat st;
    return ToHostPath(path, host) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace detail {

int RemovalRefusal(const std::string& host)
{
    struct stat st;
    if (lstat(host.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // A file without write permission is read-only, as the desktop shows
    // it, and stays, even where the folder would let it be unlinked. A link
    // has no permissions of its own and goes as a link.
    if (!S_ISLNK(st.st_mode) && !MayChange(host, st.st_mode))
        return EACCES;
    // Taking a file away changes its folder: a read-only folder keeps its
    // files, which root's unlink would otherwise take all the same.
    const std::size_t cut = host.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : host.substr(0, cut);
    if (stat(folder.c_str(), &st) != 0 || !MayChange(folder, st.st_mode))
        return EACCES;
    return 0;
}

} // namespace detail

bool RemoveFile(std::string_view path)
{
    std::string host;
    if (!ToHostPath(path, host))
        return false;
    if (const int refusal = detail::RemovalRefusal(host)) {
        errno = refusal;
        return false;
    }
    return unlink(host.c_str()) == 0;
}

bool ReadWholeFile(std::string_view path, std::vector<std::uint8_t>& data, std::uint64_t maxBytes)
{
    std::FILE* f = OpenFile(path);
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
