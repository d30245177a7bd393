#include "imagekit/internal/dib.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "imagekit/internal/limits.h"

namespace kit {

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;   // OS/2 1.x and Windows 2.x
// OS/2 2.x headers may stop after any field from the bit count on.
constexpr std::uint32_t kShortestInfoHeader = 16;
constexpr std::uint32_t kHeaderWithMasks = 52;        // red, green and blue masks follow the info fields
constexpr std::uint32_t kHeaderWithAlphaMask = 56;    // and the alpha mask
// Headers beyond V5 do not exist; anything larger is not a DIB.
constexpr std::uint32_t kMaxHeaderSize = 1024;

bool Masked(std::uint32_t compression)
{
    return compression == kDibBitfields || compression == kDibAlphaBitfields;
}

// One colour channel held in a mask: where it sits and how to widen it to
// 8 bits (see DibWidening).
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    DibWidening widening = DibWidening::kRepeatBits;

    Channel(std::uint32_t m, DibWidening w) : mask(m), widening(w)
    {
        if (m) {
            shift = std::countr_zero(m);
            // The metafile player took the lowest run of set bits; the two
            // differ only for masks with holes, which no writer makes.
            bits = w == DibWidening::kScale ? std::countr_one(m >> shift) : 32 - std::countl_zero(m) - shift;
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (!mask)
            return 0;
        std::uint64_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return std::uint8_t(v >> (bits - 8));
        if (widening == DibWidening::kScale)
            return std::uint8_t(v * 255 / ((1u << bits) - 1));
        std::uint64_t wide = 0;
        int filled = 0;
        while (filled < 8) {
            wide = (wide << bits) | v;
            filled += bits;
        }
        return std::uint8_t(wide >> (filled - 8));
    }
};

// What the header says about the stored rows, once checked.
struct RowLayout {
    std::uint32_t width = 0, height = 0;
    bool topDown = false;
    bool rle = false;
    std::uint64_t stride = 0;   // bytes of one stored row, padding included
};

std::uint64_t PaletteEntries(const DibHeader& h)
{
    if (h.bpp <= 8)
        return h.colorsUsed == 0 ? (1u << h.bpp) : std::min<std::uint64_t>(h.colorsUsed, 1u << h.bpp);
    return h.colorsUsed <= kMaxPaletteEntries ? h.colorsUsed : 0;   // a hint only: skipped
}

// Colour entries are 3 bytes after a core header, else 4; palette indices 2.
std::uint64_t PaletteEntrySize(const DibHeader& h, bool paletteIndices)
{
    if (paletteIndices)
        return 2;
    return h.size == kCoreHeaderSize ? 3 : 4;
}

unsigned MasksAfterHeader(const DibHeader& h)
{
    if (!Masked(h.compression) || h.hasMasks)
        return 0;
    return h.compression == kDibAlphaBitfields ? 4 : 3;
}

// Size, depth and compression: what the decoder can take, and the shape
// of the rows.
bool CheckShape(DibHeader& h, bool icon, RowLayout& layout, std::string& error)
{
    if (h.height < 0) {
        layout.topDown = true;
        h.height = -h.height;
    }
    if (icon)
        h.height /= 2;   // the AND mask is counted in
    if (h.width <= 0 || h.height <= 0) {
        error = "Invalid BMP size";
        return false;
    }
    if (!SizeAllowed(std::uint64_t(h.width), std::uint64_t(h.height))) {
        error = "BMP picture is too large";
        return false;
    }
    switch (h.bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        error = "Unsupported BMP bit depth";
        return false;
    }
    bool compressionOk = false;
    switch (h.compression) {
    case kDibRgb: compressionOk = true; break;
    case kDibRle8: compressionOk = h.bpp == 8; break;
    case kDibRle4: compressionOk = h.bpp == 4; break;
    case kDibBitfields:
    case kDibAlphaBitfields:
        compressionOk = h.bpp == 16 || h.bpp == 32;
        break;
    }
    if (!compressionOk) {
        error = "Unsupported BMP compression";
        return false;
    }
    layout.width = std::uint32_t(h.width);
    layout.height = std::uint32_t(h.height);
    layout.rle = h.compression == kDibRle4 || h.compression == kDibRle8;
    layout.stride = ((std::uint64_t(layout.width) * h.bpp + 31) / 32) * 4;
    return true;
}

// Colour masks stored after a short header, or the fixed layouts of
// plain 16 and 32-bit pixels.
void ReadMasks(ByteReader& r, DibHeader& h)
{
    const unsigned after = MasksAfterHeader(h);
    for (unsigned i = 0; i < after; ++i)
        h.masks[i] = r.Le32();
    if (after)
        h.hasMasks = true;
    if (h.hasMasks && Masked(h.compression))
        return;
    if (h.bpp == 16) {
        h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F; h.masks[3] = 0;
    } else if (h.bpp == 32) {
        // The fourth byte is unused in plain 32-bit files, but many
        // writers put alpha there; what counts is up to DibAlpha.
        h.masks[0] = 0xFF0000; h.masks[1] = 0xFF00; h.masks[2] = 0xFF; h.masks[3] = 0xFF000000;
    }
}

// The colour table of a palette depth; deeper pictures skip their hint.
std::vector<PaletteEntry> ReadPalette(ByteReader& r, const DibHeader& h, const DibSource& source)
{
    std::vector<PaletteEntry> palette;
    const std::uint64_t entrySize = PaletteEntrySize(h, source.paletteIndices);
    std::uint64_t count = PaletteEntries(h);
    if (h.bpp > 8) {
        r.Skip(std::min<std::uint64_t>(count * entrySize, r.Remaining()));
        return palette;
    }
    // Some writers announce more entries than the file has room for.
    count = std::min(count, r.Remaining() / entrySize);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (source.paletteIndices) {
            // Without the palette they index, index 0 is the foreground.
            palette.push_back(r.Le16() == 0 ? source.indexZero : source.indexOther);
            continue;
        }
        PaletteEntry e;
        e.b = r.U8();
        e.g = r.U8();
        e.r = r.U8();
        if (entrySize == 4)
            r.U8();
        palette.push_back(e);
    }
    return palette;
}

// Where the rows are read from: a span of their own, or the data after
// the palette. The stated pixel offset wins when it is plausible; it is
// often wrong in files whose writers got the palette size wrong.
ByteReader RowReader(ByteReader& r, const DibSource& source)
{
    if (source.bits)
        return ByteReader(*source.bits);
    if (source.pixelOffset >= r.Position() && source.pixelOffset < source.data.size())
        r.Seek(source.pixelOffset);
    return r;
}

// Plain 24-bit rows straight to the sink, as they are read.
void StreamRows(ByteReader& r, const RowLayout& l, std::size_t stride, RowSink& sink)
{
    const std::size_t rowBytes = std::min<std::size_t>(stride, std::size_t(l.stride));
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::span<const std::uint8_t> bytes;
        std::size_t n = std::min<std::size_t>(rowBytes, r.Remaining());
        r.Bytes(n, bytes);
        std::uint8_t* row = nullptr;
        std::uint8_t* noAlpha = nullptr;
        sink.Reserve(1, &row, &noAlpha);
        std::copy(bytes.begin(), bytes.end(), row);
        sink.Deliver(l.topDown ? l.height - 1 - y : y);
        if (y + 1 < l.height)
            r.Skip(l.stride - n);
    }
}

// A literal stretch of `count` pixels, two to a byte for RLE4; bytes past
// the end of `bytes` read as index 0.
template <class Put>
void PaintLiteral(std::span<const std::uint8_t> bytes, unsigned count, bool rle4, Put& put)
{
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t at = rle4 ? i / 2 : i;
        const std::uint8_t byte = at < bytes.size() ? bytes[at] : 0;
        put(std::uint8_t(rle4 ? ((i & 1) ? byte & 15 : byte >> 4) : byte));
    }
}

// RLE8 and RLE4: runs and literal stretches that may skip pixels. Every
// step reads at least two bytes, so the loop ends.
void DecodeRle(ByteReader& r, Picture& out, bool rle4, bool topDown, const DibRleStyle& style)
{
    const bool gapsTransparent = style.gapsTransparent;
    std::vector<std::uint8_t> painted;
    if (gapsTransparent)
        painted.assign(std::size_t(out.width) * out.height, 0);
    std::uint64_t x = 0, y = 0;
    auto put = [&](std::uint8_t index) {
        if (x < out.width && y < out.height) {
            const std::uint32_t row = topDown ? out.height - 1 - std::uint32_t(y) : std::uint32_t(y);
            out.SetIndex(std::uint32_t(x), row, index);
            if (gapsTransparent)
                painted[std::size_t(row) * out.width + std::size_t(x)] = 255;
        }
        ++x;
    };
    while (y < out.height && r.Remaining() >= 2) {
        std::uint8_t count = r.U8();
        std::uint8_t value = r.U8();
        if (count) {
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {   // end of line
            x = 0;
            ++y;
        } else if (value == 1) {   // end of bitmap
            break;
        } else if (value == 2) {   // move right and up
            x += r.U8();
            y += r.U8();
        } else {
            std::uint32_t bytes = rle4 ? (value + 1u) / 2 : value;
            std::span<const std::uint8_t> lit;
            if (!r.Bytes(bytes, lit)) {
                // A cut-off file keeps what was decoded, and for metafiles
                // the stretch too, its missing pixels at index 0.
                if (style.padCutLiteral)
                    PaintLiteral(r.Rest(), value, rle4, put);
                break;
            }
            PaintLiteral(lit, value, rle4, put);
            if (bytes & 1)
                r.Skip(1);   // literal stretches end on a 16-bit boundary
        }
    }
    if (gapsTransparent)
        out.alpha.swap(painted);
}

// Palette depths and 24 bits: rows kept as they are stored.
void CopyRows(ByteReader& r, const RowLayout& l, Picture& out)
{
    const std::size_t rowBytes = std::min<std::size_t>(out.Stride(), std::size_t(l.stride));
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::span<const std::uint8_t> row;
        std::size_t n = std::min<std::size_t>(rowBytes, r.Remaining());
        r.Bytes(n, row);
        std::copy(row.begin(), row.end(), out.Row(l.topDown ? l.height - 1 - y : y));
        if (y + 1 < l.height)
            r.Skip(l.stride - n);
    }
}

// 16 and 32-bit pixels through their colour masks into 24 bits and, as
// `source.alpha` says, an alpha plane.
bool DecodeMaskedRows(ByteReader& r, const RowLayout& l, const DibHeader& h, const DibSource& source, Picture& out,
                      std::string& error)
{
    const Channel red(h.masks[0], source.widening), green(h.masks[1], source.widening),
        blue(h.masks[2], source.widening), alpha(h.masks[3], source.widening);
    const bool wantAlpha = h.masks[3] != 0 && source.alpha != DibAlpha::kIgnored;
    std::vector<std::uint8_t> alphaPlane;
    if (wantAlpha)
        alphaPlane.resize(std::size_t(l.width) * l.height);
    bool anyNonZero = false, anyTranslucent = false;
    const unsigned bytesPerPixel = h.bpp / 8;
    for (std::uint32_t fy = 0; fy < l.height; ++fy) {
        const std::uint32_t y = l.topDown ? l.height - 1 - fy : fy;
        const std::size_t rowStart = r.Position();
        std::uint8_t* dst = out.Row(y);
        for (std::uint32_t x = 0; x < l.width; ++x) {
            std::uint32_t px = bytesPerPixel == 2 ? r.Le16() : r.Le32();
            dst[3 * x] = blue(px);
            dst[3 * x + 1] = green(px);
            dst[3 * x + 2] = red(px);
            if (wantAlpha) {
                std::uint8_t a = alpha(px);
                alphaPlane[std::size_t(y) * l.width + x] = a;
                anyNonZero |= a != 0;
                anyTranslucent |= a != 255;
            }
        }
        if (fy + 1 < l.height)
            r.Seek(rowStart + l.stride);
    }
    if (!r.Ok()) {
        error = "BMP file is truncated";
        return false;
    }
    // All zero: an unused fourth byte. All 255: opaque, no plane needed.
    if (wantAlpha && (source.alpha == DibAlpha::kKept || (anyNonZero && anyTranslucent)))
        out.alpha.swap(alphaPlane);
    return true;
}

// Icons: the AND mask follows the colour rows; set bits are transparent.
// Colours that carry their own alpha ignore it.
void ApplyIconMask(ByteReader& r, const RowLayout& l, Picture& out)
{
    if (out.HasAlpha())
        return;
    const std::uint64_t maskStride = ((std::uint64_t(l.width) + 31) / 32) * 4;
    std::span<const std::uint8_t> mask;
    // Some writers leave the mask out of 32-bit entries: all opaque then.
    if (!r.Ok() || r.Remaining() < maskStride * l.height || !r.Bytes(maskStride * l.height, mask))
        return;
    bool anySet = false;
    std::vector<std::uint8_t> plane(std::size_t(l.width) * l.height, 255);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const std::uint32_t py = l.topDown ? l.height - 1 - y : y;
        const std::uint8_t* m = mask.data() + std::size_t(maskStride) * y;
        for (std::uint32_t x = 0; x < l.width; ++x) {
            if ((m[x >> 3] >> (7 - (x & 7))) & 1) {
                plane[std::size_t(py) * l.width + x] = 0;
                anySet = true;
            }
        }
    }
    if (anySet)
        out.alpha.swap(plane);
}

} // namespace

bool ReadDibHeader(ByteReader& r, DibHeader& h, std::string& error)
{
    h.size = r.Le32();
    if (!r.Ok()) {
        error = "BMP header is truncated";
        return false;
    }
    if (h.size == kCoreHeaderSize) {
        h.width = r.Le16();
        h.height = r.Le16();
        r.Le16();   // planes
        h.bpp = r.Le16();
    } else if (h.size >= kShortestInfoHeader && h.size <= kMaxHeaderSize) {
        // Later headers only append fields; a short OS/2 2.x header stops early.
        std::size_t start = r.Position() - 4;
        h.width = r.Le32s();
        h.height = r.Le32s();
        r.Le16();   // planes
        h.bpp = r.Le16();
        auto field = [&](std::uint32_t offset) {
            return h.size >= offset + 4 ? r.Le32() : 0u;
        };
        h.compression = field(16);
        field(20);   // image size, often 0 and never needed
        h.xPelsPerMeter = std::int32_t(field(24));
        h.yPelsPerMeter = std::int32_t(field(28));
        h.colorsUsed = field(32);
        field(36);   // important colours
        if (h.size >= kHeaderWithMasks) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = r.Le32();
            h.hasMasks = true;
        }
        if (h.size >= kHeaderWithAlphaMask)
            h.masks[3] = r.Le32();
        r.Seek(start + h.size);
    } else {
        error = "Unsupported BMP header";
        return false;
    }
    if (!r.Ok()) {
        error = "BMP header is truncated";
        return false;
    }
    return true;
}

std::uint64_t DibInfoSize(const DibHeader& h, bool paletteIndices)
{
    return h.size + std::uint64_t(MasksAfterHeader(h)) * 4 + PaletteEntries(h) * PaletteEntrySize(h, paletteIndices);
}

bool DecodeDib(const DibSource& source, Picture& out, std::string& error)
{
    // The header, and whether its picture is one we can take.
    ByteReader r(source.data);
    if (!r.Seek(source.headerOffset)) {
        error = "BMP header is truncated";
        return false;
    }
    DibHeader h;
    RowLayout layout;
    if (!ReadDibHeader(r, h, error) || !CheckShape(h, source.icon, layout, error))
        return false;

    // Masks and palette, then the rows, all of which must be there (the
    // last may lack its padding).
    ReadMasks(r, h);
    const std::vector<PaletteEntry> palette = ReadPalette(r, h, source);
    if (!r.Ok()) {
        error = "BMP header is truncated";
        return false;
    }
    ByteReader rows = RowReader(r, source);
    const std::uint32_t w = layout.width, ht = layout.height;
    if (!layout.rle && layout.stride * (ht - 1) + (std::uint64_t(w) * h.bpp + 7) / 8 > rows.Remaining()) {
        error = "BMP file is truncated";
        return false;
    }

    // The picture, or a sink that takes plain 24-bit rows as they are read.
    const std::uint16_t outBpp = h.bpp <= 8 ? h.bpp : 24;
    const bool streaming = source.sink && !source.icon && !layout.rle && h.bpp == 24
        && source.sink->Begin(w, ht, outBpp, false);
    if (streaming) {
        out.width = w;
        out.height = ht;
        out.bpp = outBpp;
    } else if (!out.Create(w, ht, outBpp)) {
        error = "Not enough memory for the BMP picture";
        return false;
    }
    if (outBpp <= 8) {
        std::copy(palette.begin(), palette.end(), out.palette.begin());
        std::fill(out.palette.begin() + std::ptrdiff_t(palette.size()), out.palette.end(), PaletteEntry{});
    }
    if (h.xPelsPerMeter > 0)
        out.dpiX = std::int32_t(h.xPelsPerMeter * 0.0254 + 0.5);
    if (h.yPelsPerMeter > 0)
        out.dpiY = std::int32_t(h.yPelsPerMeter * 0.0254 + 0.5);

    // The pixels.
    if (streaming)
        StreamRows(rows, layout, Picture::StrideFor(w, outBpp), *source.sink);
    else if (layout.rle)
        DecodeRle(rows, out, h.compression == kDibRle4, layout.topDown, source.rle);
    else if (h.bpp <= 8 || h.bpp == 24)
        CopyRows(rows, layout, out);
    else if (!DecodeMaskedRows(rows, layout, h, source, out, error))
        return false;

    if (source.icon)
        ApplyIconMask(rows, layout, out);
    return true;
}

} // namespace kit
