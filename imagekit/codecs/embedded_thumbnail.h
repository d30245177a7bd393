// Where a file keeps a small copy of its picture, for a viewer to show at
// once while the picture itself is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imagekit/internal/picture.h"

namespace kit {

// What the head of a JPEG file (its markers up to the frame header) says:
// the picture's size, its EXIF block ("Exif\0\0" and the TIFF data) and the
// JPEG thumbnail that block carries in its second IFD. Empty spans and
// zero sizes for what the head does not hold.
struct JpegHead {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> exif;
    std::span<const std::uint8_t> thumbnail;
};
JpegHead ReadJpegHead(std::span<const std::uint8_t> head);

// The thumbnail item of a HEIF file's primary picture, decoded; `ownWidth`
// and `ownHeight` receive the primary picture's size as shown.
bool DecodeHeifThumbnail(std::span<const std::uint8_t> data, Picture& out, std::string& error,
                         std::uint32_t& ownWidth, std::uint32_t& ownHeight);

} // namespace kit
