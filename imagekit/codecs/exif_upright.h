// The orientation tag of an EXIF block: read for showing a picture as it
// was taken, and set upright by readers that turn the pixels themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit::exif {

// EXIF's tag for the orientation of the stored pixels, and its value for
// "upright as stored".
inline constexpr std::uint16_t kTagOrientation = 0x0112;
inline constexpr std::uint16_t kTiffTypeShort = 3;
inline constexpr std::uint16_t kOrientationUpright = 1;

// The offset of the orientation entry in the first IFD of `tiff` (the TIFF
// data behind the "Exif\0\0" id), or 0 when there is none; `little` tells
// the byte order.
inline std::size_t FindOrientation(const std::uint8_t* tiff, std::size_t size, bool& little)
{
    if (size < 8 || (tiff[0] != tiff[1]) || (tiff[0] != 'I' && tiff[0] != 'M'))
        return 0;
    little = tiff[0] == 'I';
    auto read16 = [&](std::size_t at) {
        return std::uint16_t(little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1]);
    };
    auto read32 = [&](std::size_t at) {
        return little ? std::uint32_t(read16(at)) | (std::uint32_t(read16(at + 2)) << 16)
                      : (std::uint32_t(read16(at)) << 16) | read16(at + 2);
    };
    const std::uint32_t ifd = read32(4);
    if (ifd > size - 2)
        return 0;
    const std::uint16_t count = read16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + 12 * i;
        if (entry + 12 > size)
            return 0;
        if (read16(entry) == kTagOrientation && read16(entry + 2) == kTiffTypeShort)
            return entry;
    }
    return 0;
}

// The orientation the tag asks for (1 to 8), or upright when the block has
// none or an unknown value.
inline std::uint16_t Orientation(const std::uint8_t* tiff, std::size_t size)
{
    bool little = true;
    const std::size_t entry = FindOrientation(tiff, size, little);
    if (entry == 0)
        return kOrientationUpright;
    const std::uint16_t v =
        std::uint16_t(little ? tiff[entry + 8] | (tiff[entry + 9] << 8) : (tiff[entry + 8] << 8) | tiff[entry + 9]);
    return v >= 1 && v <= 8 ? v : kOrientationUpright;
}

// The orientation of a picture's EXIF block as the kit keeps it (JPEG's
// APP1 payload: the "Exif\0\0" id, then the TIFF data); upright without one.
inline std::uint16_t BlockOrientation(const std::vector<std::uint8_t>& block)
{
    constexpr std::size_t kExifIdBytes = 6;
    if (block.size() <= kExifIdBytes)
        return kOrientationUpright;
    return Orientation(block.data() + kExifIdBytes, block.size() - kExifIdBytes);
}

// Readers whose library hands the pixels out upright (libjxl, libheif)
// set the EXIF orientation tag to upright: left as it was, it would make
// viewers of a saved copy turn the pixels a second time.
inline void MarkUpright(std::uint8_t* tiff, std::size_t size)
{
    bool little = true;
    const std::size_t entry = FindOrientation(tiff, size, little);
    if (entry == 0)
        return;
    tiff[entry + 8] = little ? kOrientationUpright : 0;
    tiff[entry + 9] = little ? 0 : kOrientationUpright;
}

} // namespace kit::exif
