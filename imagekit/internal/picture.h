// The picture as the kit holds it, shared by every codec and the resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagekit/internal/big_buffer.h"

namespace kit {

struct PaletteEntry {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// Rows of 1, 4, 8 or 24 bits per pixel, bottom row first, each row padded
// to a multiple of 4 bytes. 24-bit pixels are stored B, G, R. Packed
// depths keep the leftmost pixel in the highest bits of a byte.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bpp = 0;                  // 1, 4, 8 or 24
    std::vector<PaletteEntry> palette;      // 1 << bpp entries for bpp <= 8
    ByteBuffer bits;                        // Stride() * height bytes
    std::vector<std::uint8_t> alpha;        // width * height bytes, bottom row first, or empty
    int transparentIndex = -1;              // palette index not drawn, or -1
    bool hasTransparentColor = false;       // 24-bit: this colour is not drawn
    PaletteEntry transparentColor;
    std::int32_t dpiX = 0, dpiY = 0;        // 0 when the file gave none
    std::uint8_t jpegQuality = 75;
    std::vector<std::uint8_t> exif;         // APP1 "Exif\0\0" payload, as read
    std::vector<std::uint8_t> icc;          // whole ICC profile, as read
    bool lossless = false;                  // stored without loss (lossless WebP or JPEG XL)

    static std::size_t StrideFor(std::uint32_t width, std::uint16_t bpp)
    {
        return ((std::size_t(width) * bpp + 31) / 32) * 4;
    }
    std::size_t Stride() const { return StrideFor(width, bpp); }
    // y counts from the bottom row (the first stored).
    std::uint8_t* Row(std::uint32_t y) { return bits.data() + Stride() * y; }
    const std::uint8_t* Row(std::uint32_t y) const { return bits.data() + Stride() * y; }
    bool HasAlpha() const { return !alpha.empty(); }

    // Allocates zeroed pixels (and a grey palette for palette depths).
    // False, with nothing changed, when the size is 0 or beyond the limits
    // of limits.h or the memory cannot be had.
    bool Create(std::uint32_t w, std::uint32_t h, std::uint16_t depth);

    // Palette index (bpp <= 8) of pixel x in row y (from the bottom).
    std::uint8_t GetIndex(std::uint32_t x, std::uint32_t y) const;
    void SetIndex(std::uint32_t x, std::uint32_t y, std::uint8_t index);
    // Colour of a pixel at any depth.
    PaletteEntry GetColor(std::uint32_t x, std::uint32_t y) const;

    // True when the palette is 256 or fewer grey levels 0..255 in order
    // (what JPEG can store as greyscale).
    bool IsGreyPalette() const;
};

// Checks a size against the kit's limits before anything is allocated.
bool SizeAllowed(std::uint64_t width, std::uint64_t height);

// Whether a file of `fileBytes` may hold a picture of this size at all
// (kSmallFileBytes); checked beside SizeAllowed.
bool SmallFileMayHold(std::uint64_t fileBytes, std::uint64_t width, std::uint64_t height);

// The same for a picture whose rows are shrunk as they are decoded and
// never held together (kMaxStreamedPixels).
bool StreamedSizeAllowed(std::uint64_t width, std::uint64_t height);

} // namespace kit
