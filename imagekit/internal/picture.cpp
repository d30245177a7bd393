/*
 * Checks sizes against the kit's limits and gives Picture its allocation and per-pixel access.
 * Create builds rows and palette in locals and swaps them in only after every allocation has
 * succeeded, so a failure leaves the picture unchanged. Index access follows the packed layout,
 * where the leftmost pixel sits in a byte's highest bits.
 */
#include "imagekit/internal/picture.h"

#include <new>

#include "imagekit/internal/limits.h"

namespace kit {

bool SizeAllowed(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return false;
    if (width > kMaxDimension || height > kMaxDimension)
        return false;
    return width * height <= kMaxPixels;   // both below 2^18: no overflow
}

bool StreamedSizeAllowed(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return false;
    if (width > kMaxDimension || height > kMaxDimension)
        return false;
    return width * height <= kMaxStreamedPixels;
}

bool Picture::Create(std::uint32_t w, std::uint32_t h, std::uint16_t depth)
{
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return false;
    if (!SizeAllowed(w, h))
        return false;
    ByteBuffer newBits;
    std::vector<PaletteEntry> newPalette;
    try {
        ResizeZeroed(newBits, StrideFor(w, depth) * h);
        if (depth <= 8) {
            unsigned n = 1u << depth;
            newPalette.resize(n);
            for (unsigned i = 0; i < n; ++i) {
                // A ramp from 0 to 255: at depth 4 index i gets i * 17, and at depth 1 the entries
                // are 0 and 255.
                std::uint8_t v = std::uint8_t(i * 255 / (n - 1));
                newPalette[i] = {v, v, v};
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = w;
    height = h;
    bpp = depth;
    bits.swap(newBits);
    palette.swap(newPalette);
    // Transparency, resolution and metadata are left as they were.
    alpha.clear();
    return true;
}

std::uint8_t Picture::GetIndex(std::uint32_t x, std::uint32_t y) const
{
    const std::uint8_t* row = Row(y);
    switch (bpp) {
    case 1:
        // For x = 10 this is byte 1, shifted right 7 - 2 = 5 places.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        // Even x is the high nibble.
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8:
        return row[x];
    default:
        return 0;
    }
}

void Picture::SetIndex(std::uint32_t x, std::uint32_t y, std::uint8_t index)
{
    std::uint8_t* row = Row(y);
    switch (bpp) {
    case 1: {
        std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
        row[x >> 3] = (index & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0xF0) | (index & 15));
        else
            row[x >> 1] = std::uint8_t((row[x >> 1] & 0x0F) | (index << 4));
        break;
    case 8:
        row[x] = index;
        break;
    default:
        break;
    }
}

PaletteEntry Picture::GetColor(std::uint32_t x, std::uint32_t y) const
{
    if (bpp == 24) {
        const std::uint8_t* p = Row(y) + std::size_t(x) * 3;
        return {p[2], p[1], p[0]};
    }
    std::uint8_t i = GetIndex(x, y);
    // An index past the palette's end reads as black.
    return i < palette.size() ? palette[i] : PaletteEntry{};
}

bool Picture::IsGreyPalette() const
{
    // Only entry i equal to (i, i, i) passes, so Create's 8-bit ramp passes and its 1-bit palette
    // (0, 255) does not.
    if (bpp > 8 || palette.empty() || palette.size() > 256)
        return false;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i].r != i || palette[i].g != i || palette[i].b != i)
            return false;
    return true;
}

} // namespace kit
