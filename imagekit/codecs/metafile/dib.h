// Device-independent bitmaps embedded in metafile records.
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
    bool paletteIndices = false;   // DIB_PAL_COLORS: the table holds 16-bit indices
    Rgb foreground{0, 0, 0};       // what index 0 / 1 become for such tables
    Rgb background{255, 255, 255};
    bool keepAlpha = false;        // 32-bit pixels keep their fourth byte (premultiplied alpha)
};

// Decodes a BITMAPINFO (`info`, header and colour table) and its pixel
// bits into a top-down image. `bottomUp` tells how the file stored the
// rows, which decides where a source rectangle's origin lies. False for
// anything malformed, unsupported (JPEG or PNG bits) or too large.
bool DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
               const DibColors& colors, Image& out, bool& bottomUp);

// Size of the header and colour table at the start of a packed DIB (a
// bitmap whose bits follow its header directly), or 0 when malformed.
std::uint64_t DibInfoSize(std::span<const std::uint8_t> packed, bool paletteIndices);

} // namespace kit::mf
