#include "imagekit/codecs/metafile/dib.h"

#include <new>
#include <vector>

#include "imagekit/internal/byte_reader.h"

namespace kit::mf {

namespace {

enum : std::uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    unsigned bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    unsigned tableEntries = 0;
    unsigned entrySize = 4;
    std::uint64_t infoSize = 0;   // header + masks + colour table
};

bool ReadHeader(std::span<const std::uint8_t> data, bool paletteIndices, DibHeader& h)
{
    ByteReader r(data);
    h.headerSize = r.Le32();
    if (!r.Ok())
        return false;
    if (h.headerSize == 12) {   // BITMAPCOREHEADER
        h.width = r.Le16();
        h.height = r.Le16();
        r.Le16();   // planes
        h.bitCount = r.Le16();
        h.entrySize = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= 1024) {
        h.width = r.Le32s();
        h.height = r.Le32s();
        r.Le16();   // planes
        h.bitCount = r.Le16();
        h.compression = r.Le32();
        r.Skip(12);   // image size, resolution
        h.colorsUsed = r.Le32();
        r.Le32();     // important colours
        if (h.headerSize >= 52) {
            for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i)
                h.masks[i] = r.Le32();
        }
    } else {
        return false;
    }
    if (!r.Ok())
        return false;
    std::uint64_t infoSize = h.headerSize;
    if (h.compression == kBiBitfields && h.headerSize == 40) {
        ByteReader m(data);
        m.Skip(40);
        for (int i = 0; i < 3; ++i)
            h.masks[i] = m.Le32();
        if (!m.Ok())
            return false;
        infoSize += 12;
    }
    if (paletteIndices)
        h.entrySize = 2;
    if (h.bitCount <= 8) {
        std::uint32_t full = 1u << h.bitCount;
        h.tableEntries = (h.colorsUsed == 0 || h.colorsUsed > full) ? full : h.colorsUsed;
    } else if (h.colorsUsed <= 256) {
        h.tableEntries = h.colorsUsed;   // optimisation hint only; skipped
    }
    infoSize += std::uint64_t(h.tableEntries) * h.entrySize;
    h.infoSize = infoSize;
    return true;
}

// Pixel shift and width of a bit mask, for 16- and 32-bit bitfields.
void MaskShape(std::uint32_t mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    if (mask == 0)
        return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

std::uint8_t Expand(std::uint32_t value, int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return std::uint8_t(value >> (bits - 8));
    return std::uint8_t(value * 255 / ((1u << bits) - 1));
}

std::uint32_t Pack(Rgb c)
{
    return 0xFF000000u | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// Run-length encoded rows; `pixels` indexes top-down rows already.
void DecodeRle(ByteReader& r, const DibHeader& h, const std::vector<std::uint32_t>& table, Image& out,
               bool bottomUp)
{
    const bool four = h.compression == kBiRle4;
    std::int64_t x = 0, y = 0;   // y counts stored rows
    auto put = [&](unsigned index) {
        if (x < out.width && y < out.height) {
            std::int64_t row = bottomUp ? out.height - 1 - y : y;
            out.argb[std::size_t(row) * out.width + std::size_t(x)] = index < table.size() ? table[index] : 0xFF000000u;
        }
        ++x;
    };
    while (r.Ok() && y < out.height) {
        unsigned count = r.U8();
        unsigned value = r.U8();
        if (!r.Ok())
            break;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += r.U8();
            y += r.U8();
        } else {
            // Absolute mode: `value` literal pixels, padded to 16 bits.
            unsigned bytes = four ? (value + 1) / 2 : value;
            std::uint8_t packed = 0;
            for (unsigned i = 0; i < value; ++i) {
                if (!four) {
                    put(r.U8());
                    continue;
                }
                if (!(i & 1))
                    packed = r.U8();
                put((i & 1) ? packed & 15 : packed >> 4);
            }
            if (bytes & 1)
                r.U8();
        }
    }
}

} // namespace

std::uint64_t DibInfoSize(std::span<const std::uint8_t> packed, bool paletteIndices)
{
    DibHeader h;
    if (!ReadHeader(packed, paletteIndices, h) || h.infoSize > packed.size())
        return 0;
    return h.infoSize;
}

bool DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
               const DibColors& colors, Image& out, bool& bottomUp)
{
    DibHeader h;
    if (!ReadHeader(info, colors.paletteIndices, h) || h.infoSize > info.size())
        return false;
    bottomUp = h.height > 0;
    std::int64_t width = h.width, height = bottomUp ? h.height : -h.height;
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide)
        return false;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    switch (h.bitCount) {
    case 1: case 4: case 8: case 24:
        if (h.compression != kBiRgb && !(h.compression == kBiRle8 && h.bitCount == 8) &&
            !(h.compression == kBiRle4 && h.bitCount == 4))
            return false;
        break;
    case 16: case 32:
        if (h.compression != kBiRgb && h.compression != kBiBitfields)
            return false;
        break;
    default:
        return false;
    }
    if (rle && !bottomUp)
        return false;

    std::uint64_t stride = (std::uint64_t(width) * h.bitCount + 31) / 32 * 4;
    std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (rle) {
        // A run of two bytes paints at most 255 pixels; allow for jumps but
        // never let a tiny record claim a vast bitmap.
        if (pixels > kMaxDibPixels || pixels > bits.size() * 512 + 65536)
            return false;
    } else if (stride * std::uint64_t(height) > bits.size()) {
        return false;
    }

    // Colour table.
    std::vector<std::uint32_t> table;
    {
        ByteReader t(info);
        t.Skip(h.infoSize - std::uint64_t(h.tableEntries) * h.entrySize);
        if (h.bitCount <= 8) {
            table.resize(h.tableEntries);
            for (unsigned i = 0; i < h.tableEntries; ++i) {
                if (colors.paletteIndices) {
                    // Without a realised palette, index 0 is the foreground.
                    table[i] = Pack(t.Le16() == 0 ? colors.foreground : colors.background);
                } else {
                    std::uint8_t b = t.U8(), g = t.U8(), r = t.U8();
                    if (h.entrySize == 4)
                        t.U8();
                    table[i] = Pack({r, g, b});
                }
            }
        }
        if (!t.Ok())
            return false;
    }

    try {
        out.argb.assign(std::size_t(pixels), rle ? 0xFFFFFFFFu : 0xFF000000u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out.width = int(width);
    out.height = int(height);

    if (rle) {
        ByteReader r(bits);
        DecodeRle(r, h, table, out, bottomUp);
        return true;
    }

    std::uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
    if (h.compression != kBiBitfields) {
        if (h.bitCount == 16) {
            masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000; masks[1] = 0x00FF00; masks[2] = 0x0000FF;
        }
    }
    int shift[3], width3[3];
    for (int i = 0; i < 3; ++i)
        MaskShape(masks[i], shift[i], width3[i]);

    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* src = bits.data() + std::size_t(stride * std::uint64_t(y));
        std::int64_t row = bottomUp ? height - 1 - y : y;
        std::uint32_t* dst = out.argb.data() + std::size_t(row * width);
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint32_t v = 0;
            switch (h.bitCount) {
            case 1: v = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = src[x]; break;
            case 16: v = src[2 * x] | (src[2 * x + 1] << 8); break;
            case 24: v = src[3 * x] | (src[3 * x + 1] << 8) | (std::uint32_t(src[3 * x + 2]) << 16); break;
            case 32:
                v = src[4 * x] | (src[4 * x + 1] << 8) | (std::uint32_t(src[4 * x + 2]) << 16) |
                    (std::uint32_t(src[4 * x + 3]) << 24);
                break;
            }
            if (h.bitCount <= 8) {
                dst[x] = v < table.size() ? table[v] : 0xFF000000u;
            } else if (h.bitCount == 24) {
                dst[x] = 0xFF000000u | v;
            } else if (h.bitCount == 32 && h.compression == kBiRgb && colors.keepAlpha) {
                dst[x] = v;
            } else {
                Rgb c{Expand((v & masks[0]) >> shift[0], width3[0]), Expand((v & masks[1]) >> shift[1], width3[1]),
                      Expand((v & masks[2]) >> shift[2], width3[2])};
                dst[x] = Pack(c);
            }
        }
    }
    return true;
}

} // namespace kit::mf
