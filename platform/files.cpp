// Opening, testing, removing and reading files through the path mapping.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace plat {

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
