// ICO: a directory of images, each a DIB with an AND mask or a whole PNG
// file. The largest, deepest one is read; one image is written.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagekit/internal/byte_reader.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/dib.h"
#include "imagekit/internal/file_writer.h"

namespace kit {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Icon entries store their size in a byte; 0 stands for 256.
constexpr std::uint32_t kMaxIconSide = 255;

struct Entry {
    std::span<const std::uint8_t> data;
    std::uint64_t area = 0;
    unsigned depth = 0;
    bool png = false;
};

bool IsPng(std::span<const std::uint8_t> d)
{
    return d.size() >= 8 && std::memcmp(d.data(), kPngSignature, 8) == 0;
}

// The directory's sizes and depths are often wrong (0 for "many" colours,
// 0 for 256 pixels); the entry's own header tells the truth.
bool Measure(Entry& e)
{
    ByteReader r(e.data);
    if (e.png) {
        r.Seek(16);   // signature, IHDR length and tag
        std::uint64_t w = r.Be32(), h = r.Be32();
        std::uint8_t bitDepth = r.U8(), colourType = r.U8();
        static const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
        e.area = w * h;
        e.depth = bitDepth * (colourType < 7 ? channels[colourType] : 1);
        return r.Ok();
    }
    std::uint32_t size = r.Le32();
    std::uint64_t w, h;
    if (size == 12) {
        w = r.Le16();
        h = r.Le16() / 2;
    } else {
        w = std::uint32_t(std::max(0, r.Le32s()));
        std::int32_t hh = r.Le32s();
        h = hh > 0 ? std::uint64_t(hh) / 2 : 0;
    }
    r.Le16();
    e.depth = r.Le16();
    e.area = w * h;
    return r.Ok() && e.area > 0;
}

} // namespace

bool DecodeIco(std::span<const std::uint8_t> data, Picture& out, std::string& error)
{
    ByteReader r(data);
    std::uint16_t reserved = r.Le16(), type = r.Le16(), count = r.Le16();
    if (!r.Ok() || reserved != 0 || (type != 1 && type != 2) || count == 0) {
        error = "Not an icon file";
        return false;
    }

    // 1. Pick the largest image, then the deepest; the first on a tie.
    Entry best;
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        r.Skip(8);   // width, height, colours, reserved, planes or hotspot
        std::uint32_t bytes = r.Le32(), offset = r.Le32();
        if (!r.Ok()) {
            error = "Icon directory is truncated";
            return false;
        }
        if (offset >= data.size())
            continue;
        Entry e;
        // An entry that claims more bytes than the file holds gets what is there.
        e.data = data.subspan(offset, std::min<std::size_t>(bytes, data.size() - offset));
        e.png = IsPng(e.data);
        if (!Measure(e))
            continue;
        if (!found || e.area > best.area || (e.area == best.area && e.depth > best.depth)) {
            best = e;
            found = true;
        }
    }
    if (!found) {
        error = "Icon has no readable image";
        return false;
    }

    // 2. Decode it.
    if (best.png) {
        if (!DecodePng(best.data, out, error)) {
            error = "Icon PNG image: " + error;
            return false;
        }
        return true;
    }
    DibSource source;
    source.data = best.data;
    source.icon = true;
    return DecodeDib(source, out, error);
}

// Pictures up to 255 pixels a side. Transparency goes into the AND mask;
// an alpha plane with partial values needs a 32-bit image to survive, and
// a true-colour picture with any transparency is written as 32 bits too,
// because some readers ignore the mask of 24-bit icons.
bool EncodeIco(const Picture& p, std::FILE* file, std::string& error)
{
    if (p.width > kMaxIconSide || p.height > kMaxIconSide || p.width == 0 || p.height == 0) {
        error = "Can't save this image as icon";
        return false;
    }
    bool partialAlpha = false;
    for (std::uint8_t a : p.alpha)
        partialAlpha |= a != 0 && a != 255;
    const bool anyTransparency = p.HasAlpha() || (p.bpp == 24 && p.hasTransparentColor);
    const std::uint16_t bpp = partialAlpha || (p.bpp == 24 && anyTransparency) ? 32 : p.bpp;
    const std::uint32_t w = p.width, h = p.height;
    const std::uint32_t colours = bpp <= 8 ? 1u << bpp : 0;
    const std::uint32_t xorStride = ((w * bpp + 31) / 32) * 4;
    const std::uint32_t andStride = ((w + 31) / 32) * 4;
    const std::uint32_t imageBytes = 40 + colours * 4 + (xorStride + andStride) * h;

    auto transparent = [&](std::uint32_t x, std::uint32_t y) {
        if (p.HasAlpha())
            return p.alpha[std::size_t(y) * w + x] < 128;
        if (p.bpp <= 8)
            return p.transparentIndex >= 0 && p.GetIndex(x, y) == p.transparentIndex;
        return p.hasTransparentColor && p.GetColor(x, y) == p.transparentColor;
    };

    FileWriter out(file);
    // Directory with one entry.
    out.Le16(0);
    out.Le16(1);   // icon
    out.Le16(1);
    out.U8(std::uint8_t(w));
    out.U8(std::uint8_t(h));
    out.U8(std::uint8_t(colours < 256 ? colours : 0));
    out.U8(0);
    out.Le16(1);   // planes
    out.Le16(bpp);
    out.Le32(imageBytes);
    out.Le32(6 + 16);
    // The image's info header counts colour rows and mask rows together.
    out.Le32(40);
    out.Le32(w);
    out.Le32(h * 2);
    out.Le16(1);
    out.Le16(bpp);
    out.Le32(0);
    out.Le32((xorStride + andStride) * h);
    out.Le32(0);
    out.Le32(0);
    out.Le32(colours);
    out.Le32(0);
    for (std::uint32_t i = 0; i < colours; ++i) {
        PaletteEntry e = i < p.palette.size() ? p.palette[i] : PaletteEntry{};
        std::uint8_t q[4] = {e.b, e.g, e.r, 0};
        out.Bytes(q, 4);
    }
    std::vector<std::uint8_t> row(std::max(xorStride, andStride));
    for (std::uint32_t y = 0; y < h; ++y) {
        if (bpp == 32) {
            for (std::uint32_t x = 0; x < w; ++x) {
                PaletteEntry c = p.GetColor(x, y);
                std::uint8_t a = p.HasAlpha() ? p.alpha[std::size_t(y) * w + x] : transparent(x, y) ? 0 : 255;
                std::uint8_t q[4] = {c.b, c.g, c.r, a};
                std::memcpy(row.data() + 4 * x, q, 4);
            }
            out.Bytes(row.data(), xorStride);
        } else {
            out.Bytes(p.Row(y), xorStride);
        }
    }
    for (std::uint32_t y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < w; ++x)
            if (transparent(x, y))
                row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        out.Bytes(row.data(), andStride);
    }
    if (!out.Ok()) {
        error = "Can't write the icon file";
        return false;
    }
    return true;
}

} // namespace kit
