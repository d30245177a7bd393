// BMP: the file header, then a DIB (see dib.h), which is decoded here for
// icon entries as well.
#include <algorithm>
#include <bit>
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/dib.h"
#include "imagekit/internal/file_writer.h"
#include "imagekit/internal/limits.h"

namespace kit {

namespace {

enum : std::uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitfields = 3,
    kBiAlphaBitfields = 6,
};

constexpr std::uint32_t kCoreHeaderSize = 12;   // OS/2 1.x and Windows 2.x
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOs2v2HeaderSize = 64;  // uses codes 3 and 4 for its own compressions
constexpr std::uint32_t kV5HeaderSize = 124;
// Headers beyond V5 do not exist; anything larger is not a DIB.
constexpr std::uint32_t kMaxHeaderSize = 1024;

struct DibHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0, height = 0;
    std::uint16_t bpp = 0;
    std::uint32_t compression = kBiRgb;
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {};   // red, green, blue, alpha
    bool hasMasks = false;
};

// One colour channel held in a mask: where it sits and how to widen it to
// 8 bits. Narrow channels repeat their bits (5 bits abcde become abcdeabc),
// as other readers do, so full intensity stays 255 and files agree.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = 32 - std::countl_zero(m) - shift;
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (!mask)
            return 0;
        std::uint64_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return std::uint8_t(v >> (bits - 8));
        std::uint64_t wide = 0;
        int filled = 0;
        while (filled < 8) {
            wide = (wide << bits) | v;
            filled += bits;
        }
        return std::uint8_t(wide >> (filled - 8));
    }
};

bool ReadHeader(ByteReader& r, DibHeader& h, std::string& error)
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
    } else if (h.size >= 16 && h.size <= kMaxHeaderSize) {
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
        if (h.size >= 52) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = r.Le32();
            h.hasMasks = true;
        }
        if (h.size >= 56)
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

void StoreRow(Picture& out, std::uint64_t fileRow, bool topDown, std::span<const std::uint8_t> bytes)
{
    std::uint32_t y = topDown ? out.height - 1 - std::uint32_t(fileRow) : std::uint32_t(fileRow);
    std::copy(bytes.begin(), bytes.end(), out.Row(y));
}

// RLE8 and RLE4: runs and literal stretches that may skip pixels, which
// keep index 0. Every step reads at least two bytes, so the loop ends.
void DecodeRle(ByteReader& r, Picture& out, bool rle4, bool topDown)
{
    std::uint64_t x = 0, y = 0;
    auto put = [&](std::uint8_t index) {
        if (x < out.width && y < out.height)
            out.SetIndex(std::uint32_t(x), topDown ? out.height - 1 - std::uint32_t(y) : std::uint32_t(y), index);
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
        switch (value) {
        case 0:   // end of line
            x = 0;
            ++y;
            break;
        case 1:   // end of bitmap
            return;
        case 2:   // move right and up
            x += r.U8();
            y += r.U8();
            break;
        default: {
            std::uint32_t bytes = rle4 ? (value + 1u) / 2 : value;
            std::span<const std::uint8_t> lit;
            if (!r.Bytes(bytes, lit))
                return;   // a cut-off file keeps what was decoded
            for (unsigned i = 0; i < value; ++i)
                put(rle4 ? ((i & 1) ? lit[i / 2] & 15 : lit[i / 2] >> 4) : lit[i]);
            if (bytes & 1)
                r.Skip(1);   // literal stretches end on a 16-bit boundary
            break;
        }
        }
    }
}

} // namespace

bool DecodeDib(const DibSource& source, Picture& out, std::string& error)
{
    ByteReader r(source.data);
    if (!r.Seek(source.headerOffset)) {
        error = "BMP header is truncated";
        return false;
    }
    DibHeader h;
    if (!ReadHeader(r, h, error))
        return false;

    // 1. Shape and encoding.
    bool topDown = false;
    if (h.height < 0) {
        topDown = true;
        h.height = -h.height;
    }
    if (source.icon)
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
    case kBiRgb: compressionOk = true; break;
    case kBiRle8: compressionOk = h.bpp == 8 && h.size != kOs2v2HeaderSize; break;
    case kBiRle4: compressionOk = h.bpp == 4 && h.size != kOs2v2HeaderSize; break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        compressionOk = (h.bpp == 16 || h.bpp == 32) && h.size != kOs2v2HeaderSize;
        break;
    }
    if (!compressionOk) {
        error = "Unsupported BMP compression";
        return false;
    }

    // 2. Colour masks stored after a plain info header.
    if ((h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) && !h.hasMasks) {
        int n = h.compression == kBiAlphaBitfields ? 4 : 3;
        for (int i = 0; i < n; ++i)
            h.masks[i] = r.Le32();
        h.hasMasks = true;
    }
    if (!h.hasMasks || (h.compression != kBiBitfields && h.compression != kBiAlphaBitfields)) {
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F; h.masks[3] = 0;
        } else if (h.bpp == 32) {
            // The fourth byte is unused in plain 32-bit files, but many
            // writers put alpha there; it counts only if it varies (below).
            h.masks[0] = 0xFF0000; h.masks[1] = 0xFF00; h.masks[2] = 0xFF; h.masks[3] = 0xFF000000;
        }
    }

    // 3. Palette: entries of 3 bytes after a core header, else 4.
    const std::uint16_t outBpp = h.bpp <= 8 ? h.bpp : 24;
    std::vector<PaletteEntry> palette;
    {
        const std::uint64_t entrySize = h.size == kCoreHeaderSize ? 3 : 4;
        std::uint64_t count;
        if (h.bpp <= 8)
            count = h.colorsUsed == 0 ? (1u << h.bpp) : std::min<std::uint64_t>(h.colorsUsed, 1u << h.bpp);
        else
            count = h.colorsUsed <= kMaxPaletteEntries ? h.colorsUsed : 0;   // a hint only: skipped
        if (h.bpp <= 8) {
            // Some writers announce more entries than the file has room for.
            std::uint64_t room = r.Remaining() / entrySize;
            count = std::min(count, room);
            for (std::uint64_t i = 0; i < count; ++i) {
                PaletteEntry e;
                e.b = r.U8();
                e.g = r.U8();
                e.r = r.U8();
                if (entrySize == 4)
                    r.U8();
                palette.push_back(e);
            }
        } else {
            r.Skip(std::min<std::uint64_t>(count * entrySize, r.Remaining()));
        }
    }
    if (!r.Ok()) {
        error = "BMP header is truncated";
        return false;
    }
    // The stated pixel offset wins when it is plausible; it is often wrong
    // in files whose writers got the palette size wrong.
    if (source.pixelOffset >= r.Position() && source.pixelOffset < source.data.size())
        r.Seek(source.pixelOffset);

    const std::uint32_t w = std::uint32_t(h.width), ht = std::uint32_t(h.height);
    const std::uint64_t srcStride = ((std::uint64_t(w) * h.bpp + 31) / 32) * 4;
    const bool rle = h.compression == kBiRle4 || h.compression == kBiRle8;
    if (!rle) {
        // The last row may lack its padding; anything shorter is truncated.
        std::uint64_t need = srcStride * (ht - 1) + (std::uint64_t(w) * h.bpp + 7) / 8;
        if (need > r.Remaining()) {
            error = "BMP file is truncated";
            return false;
        }
    }
    // Plain 24-bit rows can go to a sink as they are read.
    const bool streaming = source.sink && !source.icon && !rle && h.bpp == 24 && outBpp == 24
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

    // 4. Pixels.
    if (streaming) {
        const std::size_t rowBytes = std::min<std::size_t>(out.Stride(), std::size_t(srcStride));
        for (std::uint32_t y = 0; y < ht; ++y) {
            std::span<const std::uint8_t> bytes;
            std::size_t n = std::min<std::size_t>(rowBytes, r.Remaining());
            r.Bytes(n, bytes);
            std::uint8_t* row = nullptr;
            std::uint8_t* noAlpha = nullptr;
            source.sink->Reserve(1, &row, &noAlpha);
            std::copy(bytes.begin(), bytes.end(), row);
            source.sink->Deliver(topDown ? ht - 1 - y : y);
            if (y + 1 < ht)
                r.Skip(srcStride - n);
        }
    } else if (rle) {
        DecodeRle(r, out, h.compression == kBiRle4, topDown);
    } else if (h.bpp <= 8 || h.bpp == 24) {
        const std::size_t rowBytes = std::min<std::size_t>(out.Stride(), std::size_t(srcStride));
        for (std::uint32_t y = 0; y < ht; ++y) {
            std::span<const std::uint8_t> row;
            std::size_t n = std::min<std::size_t>(rowBytes, r.Remaining());
            r.Bytes(n, row);
            StoreRow(out, y, topDown, row);
            if (y + 1 < ht)
                r.Skip(srcStride - n);
        }
    } else {
        const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
        const bool wantAlpha = h.masks[3] != 0;
        std::vector<std::uint8_t> alphaPlane;
        if (wantAlpha)
            alphaPlane.resize(std::size_t(w) * ht);
        bool anyNonZero = false, anyTranslucent = false;
        const unsigned bytesPerPixel = h.bpp / 8;
        for (std::uint32_t fy = 0; fy < ht; ++fy) {
            const std::uint32_t y = topDown ? ht - 1 - fy : fy;
            const std::size_t rowStart = r.Position();
            std::uint8_t* dst = out.Row(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t px = bytesPerPixel == 2 ? r.Le16() : r.Le32();
                dst[3 * x] = blue(px);
                dst[3 * x + 1] = green(px);
                dst[3 * x + 2] = red(px);
                if (wantAlpha) {
                    std::uint8_t a = alpha(px);
                    alphaPlane[std::size_t(y) * w + x] = a;
                    anyNonZero |= a != 0;
                    anyTranslucent |= a != 255;
                }
            }
            if (fy + 1 < ht)
                r.Seek(rowStart + srcStride);
        }
        if (!r.Ok()) {
            error = "BMP file is truncated";
            return false;
        }
        // All zero: an unused fourth byte. All 255: opaque, no plane needed.
        if (wantAlpha && anyNonZero && anyTranslucent)
            out.alpha.swap(alphaPlane);
    }

    // 5. Icons: the AND mask follows the colour rows; set bits are
    //    transparent. Colours that carry their own alpha ignore it.
    if (source.icon && !out.HasAlpha()) {
        const std::uint64_t maskStride = ((std::uint64_t(w) + 31) / 32) * 4;
        std::span<const std::uint8_t> mask;
        // Some writers leave the mask out of 32-bit entries: all opaque then.
        if (r.Ok() && r.Remaining() >= maskStride * ht && r.Bytes(maskStride * ht, mask)) {
            bool anySet = false;
            std::vector<std::uint8_t> plane(std::size_t(w) * ht, 255);
            for (std::uint32_t y = 0; y < ht; ++y) {
                const std::uint32_t py = topDown ? ht - 1 - y : y;
                const std::uint8_t* m = mask.data() + std::size_t(maskStride) * y;
                for (std::uint32_t x = 0; x < w; ++x) {
                    if ((m[x >> 3] >> (7 - (x & 7))) & 1) {
                        plane[std::size_t(py) * w + x] = 0;
                        anySet = true;
                    }
                }
            }
            if (anySet)
                out.alpha.swap(plane);
        }
    }
    return true;
}

bool DecodeBmp(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    return DecodeBmpRows(data, out, error, nullptr);
}

bool DecodeBmpRows(std::span<const std::uint8_t> data, Picture& out, std::string& error, RowSink* sink)
{
    ByteReader r(data);
    std::uint8_t b = r.U8(), m = r.U8();
    r.Le32();   // file size, often wrong
    r.Le32();   // reserved
    std::uint32_t offBits = r.Le32();
    if (!r.Ok() || b != 'B' || m != 'M') {
        error = "Not a BMP file";
        return false;
    }
    DibSource source;
    source.data = data;
    source.headerOffset = 14;
    source.pixelOffset = offBits;
    source.sink = sink;
    return DecodeDib(source, out, error);
}

// Palette depths and 24 bits are written as they are held. A picture with
// an alpha plane is written as 32 bits with an alpha mask (a V5 header),
// which keeps its transparency for readers that know it and shows the
// plain colours elsewhere.
bool EncodeBmp(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.bpp != 1 && p.bpp != 4 && p.bpp != 8 && p.bpp != 24) {
        error = "Bit depth not supported by BMP";
        return false;
    }
    const bool withAlpha = p.HasAlpha();
    const std::uint16_t bpp = withAlpha ? 32 : p.bpp;
    const std::uint32_t headerSize = withAlpha ? kV5HeaderSize : kInfoHeaderSize;
    const std::uint32_t paletteBytes = bpp <= 8 ? 4u << bpp : 0;
    const std::uint64_t stride = ((std::uint64_t(p.width) * bpp + 31) / 32) * 4;
    const std::uint64_t imageBytes = stride * p.height;
    const std::uint64_t offBits = 14 + headerSize + paletteBytes;
    if (offBits + imageBytes > 0xFFFFFFFFull) {
        error = "Picture too large for BMP";
        return false;
    }
    auto ppm = [](std::int32_t dpi) { return dpi > 0 ? std::uint32_t(dpi / 0.0254 + 0.5) : 0u; };

    FileWriter w(file);
    w.U8('B');
    w.U8('M');
    w.Le32(std::uint32_t(offBits + imageBytes));
    w.Le32(0);
    w.Le32(std::uint32_t(offBits));
    w.Le32(headerSize);
    w.Le32(p.width);
    w.Le32(p.height);   // positive: bottom row first, as held
    w.Le16(1);
    w.Le16(bpp);
    w.Le32(withAlpha ? kBiBitfields : kBiRgb);
    w.Le32(std::uint32_t(imageBytes));
    w.Le32(ppm(p.dpiX));
    w.Le32(ppm(p.dpiY));
    w.Le32(bpp <= 8 ? 1u << bpp : 0);
    w.Le32(0);
    if (withAlpha) {
        w.Le32(0x00FF0000);   // red, green, blue and alpha masks
        w.Le32(0x0000FF00);
        w.Le32(0x000000FF);
        w.Le32(0xFF000000);
        w.Le32(0x73524742);   // 'sRGB' colour space
        w.Zeros(36 + 12);     // endpoints and gamma, unused with sRGB
        w.Le32(4);            // rendering intent: pictures
        w.Zeros(12);          // profile data, size, reserved
    }
    for (std::size_t i = 0; bpp <= 8 && i < (std::size_t(1) << bpp); ++i) {
        PaletteEntry e = i < p.palette.size() ? p.palette[i] : PaletteEntry{};
        std::uint8_t q[4] = {e.b, e.g, e.r, 0};
        w.Bytes(q, 4);
    }
    if (!withAlpha) {
        w.Bytes(p.bits.data(), p.bits.size());
    } else {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
        for (std::uint32_t y = 0; y < p.height; ++y) {
            const std::uint8_t* a = p.alpha.data() + std::size_t(y) * p.width;
            for (std::uint32_t x = 0; x < p.width; ++x) {
                PaletteEntry c = p.GetColor(x, y);
                std::uint8_t* q = row.data() + std::size_t(x) * 4;
                q[0] = c.b;
                q[1] = c.g;
                q[2] = c.r;
                q[3] = a[x];
            }
            w.Bytes(row.data(), row.size());
        }
    }
    if (!w.Ok()) {
        error = "Can't write the BMP file";
        return false;
    }
    return true;
}

} // namespace kit
