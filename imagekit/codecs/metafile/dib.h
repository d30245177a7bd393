// Device-independent bitmaps embedded in metafile records, decoded by the
// kit's one DIB decoder (imagekit/internal/dib.h) and handed to the player
// as top-down ARGB images.
#pragma once

#include <cstdint>
#include <span>

#include "imagekit/codecs/metafile/geometry.h"

namespace kit::mf {

// Bitmaps larger than this on a side are skipped: cairo cannot hold them.
inline constexpr int kMaxDibSide = 32767;
// Pixels one run-length encoded bitmap may expand to.
inline constexpr std::uint64_t kMaxDibPixels = std::uint64_t(1) << 25;

struct DibColors {
    bool paletteIndices = false;   // the colour table holds 16-bit palette indices
    Rgb foreground{0, 0, 0};       // what index 0 / any other become for such tables
    Rgb background{255, 255, 255};
    bool keepAlpha = false;        // plain 32-bit pixels keep their fourth byte (premultiplied alpha)
};

// Decodes a bitmap's header and colour table (`info`) and its pixel bits
// into a top-down image. `bottomUp` tells how the file stored the rows,
// which decides where a source rectangle's origin lies. Pixels that a
// run-length encoding skips are white. False for anything malformed,
// unsupported (JPEG or PNG bits) or too large.
bool DecodeBitmap(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, const DibColors& colors,
                  Image& out, bool& bottomUp);

// Size of the header and colour table at the start of a packed bitmap
// (one whose bits follow its header directly), or 0 when malformed.
std::uint64_t PackedBitmapInfoSize(std::span<const std::uint8_t> packed, bool paletteIndices);

} // namespace kit::mf
