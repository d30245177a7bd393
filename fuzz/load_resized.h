// The fused load against a plain load and Resample, on any bytes: the
// shared body of the load_resized fuzz target and of its corpus replay.
// The first byte picks the reader, the next two the new size as 1/128ths
// of the header's width and height (up to twice the size); the rest is
// the file.
#pragma once

#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "imagekit/CxImage.h"
#include "imagekit/internal/picture.h"

// True when both loads end alike: the same failure text, or the same picture.
inline bool FusedLoadAgrees(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return true;
    static const ImageFormat kFormats[] = {CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_PNG,  CXIMAGE_FORMAT_BMP,
                                           CXIMAGE_FORMAT_TGA, CXIMAGE_FORMAT_TIF,  CXIMAGE_FORMAT_WEBP,
                                           CXIMAGE_FORMAT_JXL};
    const ImageFormat format = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    const unsigned wantW = data[1], wantH = data[2];
    const int fd = memfd_create("picture", 0);
    if (fd < 0)
        return true;
    bool written = true;
    for (std::size_t done = 3; done < size && written;) {
        const ssize_t n = write(fd, data + done, size - done);
        written = n > 0;
        done += n > 0 ? std::size_t(n) : 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The rule scales each side by its own fraction of the plain load's
    // size; a file that does not load must fail the same way whatever it says.
    CxImage plain(path.c_str(), format);
    SizeRule rule = SizeRule::Exactly(1, 1);
    if (plain.IsValid()) {
        rule = SizeRule::Exactly(int(std::uint64_t(plain.GetWidth()) * wantW / 128),
                                 int(std::uint64_t(plain.GetHeight()) * wantH / 128));
        const NewSize s = ComputeNewSize(rule, plain.GetWidth(), plain.GetHeight());
        plain.Resample(s.width, s.height, 0);
    }
    CxImage fused;
    fused.LoadResized(path.c_str(), format, rule);
    close(fd);
    if (!written)
        return true;
    if (plain.IsValid() != fused.IsValid() || std::string(plain.GetLastError()) != fused.GetLastError())
        return false;
    if (!plain.IsValid())
        return true;
    const kit::Picture& p = *plain.Picture();
    const kit::Picture& q = *fused.Picture();
    return p.width == q.width && p.height == q.height && p.bpp == q.bpp && p.bits == q.bits && p.alpha == q.alpha
        && p.palette == q.palette && p.transparentIndex == q.transparentIndex && p.dpiX == q.dpiX && p.dpiY == q.dpiY
        && p.exif == q.exif && p.icc == q.icc;
}
