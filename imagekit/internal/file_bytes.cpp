/*
 * Opens picture files through the platform's file layer and either returns the open stream with
 * its length or reads the file whole into a ByteBuffer. OpenPictureFile checks the fstat size
 * against the limit before any byte is read. ReadPictureFile builds on it and reads the stream's
 * descriptor with plain read calls. Failures are reported through errno, which the closer
 * preserves when a failure path drops the file.
 */
#include "imagekit/internal/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/files.h"

namespace kit {

void FileCloser::operator()(std::FILE* f) const
{
    // fclose may set errno itself, so saving and restoring it keeps the cause the caller sees.
    const int err = errno;
    std::fclose(f);
    errno = err;
}

FilePtr OpenPictureFile(const char* path, std::uint64_t maxBytes, std::uint64_t& length)
{
    FilePtr file(plat::OpenFile(path));
    if (!file)
        return nullptr;
    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0)
        return nullptr;
    if (st.st_size < 0 || std::uint64_t(st.st_size) > maxBytes) {
        errno = EFBIG;
        return nullptr;
    }
    length = std::uint64_t(st.st_size);
    return file;
}

bool ReadPictureFile(const char* path, ByteBuffer& data, std::uint64_t maxBytes)
{
    std::uint64_t length = 0;
    FilePtr file = OpenPictureFile(path, maxBytes, length);
    if (!file)
        return false;
    const int fd = fileno(file.get());
    try {
        // One byte more than the length tells a file that grew from one
        // that ended where fstat said.
        data.clear();
        data.resize(std::size_t(length) + 1);
        std::size_t filled = 0;
        for (;;) {
            // A full buffer means the file grew past its fstat length, so the buffer grows by half
            // plus 64 KiB unless it already exceeds maxBytes.
            if (filled == data.size()) {
                if (data.size() > maxBytes) {
                    errno = EFBIG;
                    return false;
                }
                data.resize(data.size() + data.size() / 2 + 65536);
            }
            const ssize_t n = read(fd, data.data() + filled, data.size() - filled);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                break;
            filled += std::size_t(n);
        }
        if (filled > maxBytes) {
            errno = EFBIG;
            return false;
        }
        data.resize(filled);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    return true;
}

} // namespace kit
