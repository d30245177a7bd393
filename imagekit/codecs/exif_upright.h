// The orientation tag of an EXIF block, for readers that turn the pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::exif {

// EXIF's tag for the orientation of the stored pixels, and its value for
// "upright as stored".
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTiffTypeShort = 3;
inline constexpr std::uint16_t kOrientationUpright = 1;

// Readers whose library hands the pixels out upright (libjxl, libheif)
// set the EXIF orientation tag to upright: left as it was, it would make
// viewers of a saved copy turn the pixels a second time. `tiff` is the TIFF
// data behind the "Exif\0\0" id.
inline void MarkUpright(std::uint8_t* tiff, std::size_t size)
{
    if (size < 8 || (tiff[0] != tiff[1]) || (tiff[0] != 'I' && tiff[0] != 'M'))
        return;
    const bool little = tiff[0] == 'I';
    auto read16 = [&](std::size_t at) {
        return std::uint16_t(little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1]);
    };
    auto read32 = [&](std::size_t at) {
        return little ? std::uint32_t(read16(at)) | (std::uint32_t(read16(at + 2)) << 16)
                      : (std::uint32_t(read16(at)) << 16) | read16(at + 2);
    };
    const std::uint32_t ifd = read32(4);
    if (ifd > size - 2)
        return;
    const std::uint16_t count = read16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + 12 * i;
        if (entry + 12 > size)
            return;
        if (read16(entry) == kTagOrientation && read16(entry + 2) == kTiffTypeShort) {
            tiff[entry + 8] = little ? kOrientationUpright : 0;
            tiff[entry + 9] = little ? 0 : kOrientationUpright;
            return;
        }
    }
}

} // namespace kit::exif
