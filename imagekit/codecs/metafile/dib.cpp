/*
 * Decodes the bitmaps that metafile records carry. DecodeBitmap reads the header and rejects sizes
 * past the player's limits before anything is allocated. It then sets up a DibSource for the
 * shared decoder and converts the resulting bottom-row-first Picture into a top-down ARGB Image
 * through ToImage. PackedBitmapInfoSize only parses the header, to find where the bits of a packed
 * bitmap begin. A bad_alloc during decoding is caught and reported as false instead of being
 * propagated.
 */
#include "imagekit/codecs/metafile/dib.h"

#include <algorithm>
#include <new>
#include <string>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/dib.h"

namespace kit::mf {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// A run of two bytes paints at most 255 pixels; allow for jumps but never
// let a tiny record claim a vast bitmap.
constexpr std::uint64_t kRlePixelsPerByte = 512;
// Together with kRlePixelsPerByte this bounds what a stream may claim: a 100-byte RLE stream may
// describe at most 100 * 512 + 65536 = 116736 pixels.
constexpr std::uint64_t kRleSlackPixels = 65536;

PaletteEntry Entry(Rgb c) { return PaletteEntry{c.r, c.g, c.b}; }

// The picture as the player holds it: rows top first, one ARGB word a pixel.
void ToImage(const Picture& p, bool rle, Image& out)
{
    out.argb.resize(std::size_t(p.width) * p.height);
    out.width = int(p.width);
    out.height = int(p.height);
    for (std::uint32_t row = 0; row < p.height; ++row) {
        // Output row 0 takes picture row height-1, so a 3-row picture maps rows 0, 1, 2 to source
        // rows 2, 1, 0.
        const std::uint32_t y = p.height - 1 - row;   // the picture keeps its bottom row first
        std::uint32_t* dst = out.argb.data() + std::size_t(row) * p.width;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const PaletteEntry c = p.GetColor(x, y);
            const std::uint32_t rgb = (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
            if (!p.HasAlpha()) {
                dst[x] = kOpaque | rgb;
                continue;
            }
            const std::uint8_t a = p.alpha[std::size_t(y) * p.width + x];
            // For RLE bitmaps the alpha plane only marks skipped pixels (gapsTransparent). Alpha 0
            // becomes opaque white and any other value becomes fully opaque, so no partial
            // transparency reaches the image.
            if (rle)
                dst[x] = a == 0 ? kWhite : kOpaque | rgb;   // skipped pixels show white
            else
                dst[x] = (std::uint32_t(a) << 24) | rgb;
        }
    }
}

} // namespace

std::uint64_t PackedBitmapInfoSize(std::span<const std::uint8_t> packed, bool paletteIndices)
{
    ByteReader r(packed);
    DibHeader h;
    std::string error;
    if (!ReadDibHeader(r, h, error))
        return 0;
    const std::uint64_t size = DibInfoSize(h, paletteIndices);
    // A header plus colour table that claims more bytes than the packed buffer holds yields 0, the
    // same result as a header that cannot be read.
    return size > packed.size() ? 0 : size;
}

bool DecodeBitmap(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, const DibColors& colors,
                  Image& out, bool& bottomUp)
{
    // The player's own limits, before anything is allocated.
    ByteReader r(info);
    DibHeader h;
    std::string error;
    if (!ReadDibHeader(r, h, error))
        return false;
    // A positive height means the rows are stored bottom-up. A negative height means top-down, and
    // its magnitude is used as the height.
    bottomUp = h.height > 0;
    const std::int64_t width = h.width, height = bottomUp ? h.height : -h.height;
    if (width > kMaxDibSide || height > kMaxDibSide)
        return false;
    const bool rle = h.compression == kDibRle8 || h.compression == kDibRle4;
    // Negative widths or heights clamp to zero, so the 64-bit product cannot wrap.
    const std::uint64_t pixels = std::uint64_t(std::max<std::int64_t>(width, 0)) * std::uint64_t(std::max<std::int64_t>(height, 0));
    // These pixel limits apply only to run-length encoded bits, whose output size is not tied to
    // the byte count. Other sizes are left to DecodeDib.
    if (rle && (pixels > kMaxDibPixels || pixels > bits.size() * kRlePixelsPerByte + kRleSlackPixels))
        return false;

    DibSource source;
    source.data = info;
    source.bits = bits;
    source.paletteIndices = colors.paletteIndices;
    source.indexZero = Entry(colors.foreground);
    source.indexOther = Entry(colors.background);
    source.widening = DibWidening::kScale;
    // Alpha is kept only when the caller asks for it and the bits are uncompressed kDibRgb. Every
    // other bitmap is treated as opaque.
    source.alpha = colors.keepAlpha && h.compression == kDibRgb ? DibAlpha::kKept : DibAlpha::kIgnored;
    source.rle.gapsTransparent = true;
    source.rle.padCutLiteral = true;
    // DecodeDib and the resize in ToImage can throw bad_alloc for large but permitted sizes.
    // Failure leaves `out` possibly partly filled.
    try {
        Picture picture;
        if (!DecodeDib(source, picture, error))
            return false;
        ToImage(picture, rle, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace kit::mf
