// Row conversions shared by the codecs that sit on a C library: those
// libraries hand out or take one byte per index, while the picture keeps
// packed rows.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagekit/internal/picture.h"

namespace kit::rows {

// One 8-bit index per pixel into a row of 1, 4 or 8 bits per pixel (the
// leftmost pixel in the highest bits). Indices must fit the depth.
inline void PackIndices(const std::uint8_t* idx, std::uint32_t width, std::uint16_t bpp, std::uint8_t* row)
{
    if (bpp == 8) {
        for (std::uint32_t x = 0; x < width; ++x)
            row[x] = idx[x];
    } else if (bpp == 4) {
        for (std::uint32_t x = 0; x < width; x += 2) {
            std::uint8_t hi = idx[x] & 15, lo = x + 1 < width ? idx[x + 1] & 15 : 0;
            row[x / 2] = std::uint8_t(hi << 4 | lo);
        }
    } else {
        for (std::uint32_t x = 0; x < width; x += 8) {
            std::uint8_t b = 0;
            for (std::uint32_t i = 0; i < 8 && x + i < width; ++i)
                b |= std::uint8_t((idx[x + i] & 1) << (7 - i));
            row[x / 8] = b;
        }
    }
}

// The reverse of PackIndices.
inline void UnpackIndices(const std::uint8_t* row, std::uint32_t width, std::uint16_t bpp, std::uint8_t* idx)
{
    if (bpp == 8) {
        for (std::uint32_t x = 0; x < width; ++x)
            idx[x] = row[x];
    } else if (bpp == 4) {
        for (std::uint32_t x = 0; x < width; ++x)
            idx[x] = (row[x / 2] >> (x & 1 ? 0 : 4)) & 15;
    } else {
        for (std::uint32_t x = 0; x < width; ++x)
            idx[x] = (row[x / 8] >> (7 - (x & 7))) & 1;
    }
}

// The evenly spaced grey levels of a palette depth: 0 and 255 at 1 bit,
// steps of 17 at 4 bits, 0..255 at 8 bits. Such a palette can be stored as
// plain grey samples of that depth by PNG and TIFF.
inline bool IsGreyRamp(const Picture& p)
{
    if (p.bpp > 8 || p.palette.size() != (std::size_t(1) << p.bpp))
        return false;
    const unsigned top = (1u << p.bpp) - 1;
    for (unsigned i = 0; i <= top; ++i) {
        const auto v = std::uint8_t(i * 255 / top);
        if (!(p.palette[i] == PaletteEntry{v, v, v}))
            return false;
    }
    return true;
}

inline void SetGreyRamp(Picture& p)
{
    const unsigned n = 1u << p.bpp;
    p.palette.assign(n, PaletteEntry{});
    for (unsigned i = 0; i < n; ++i) {
        const auto v = std::uint8_t(i * 255 / (n - 1));
        p.palette[i] = {v, v, v};
    }
}

// Resolution in dots per inch from a count per unit length, 0 when absurd.
inline std::int32_t DpiFrom(double perUnit, double unitsPerInch)
{
    const double dpi = perUnit * unitsPerInch;
    if (!(dpi >= 0.5) || dpi > 1e6)
        return 0;
    return std::int32_t(std::lround(dpi));
}

// Removes premultiplication of a colour sample by its alpha.
inline std::uint8_t Unpremultiply(unsigned c, unsigned a)
{
    if (a == 0)
        return 0;
    const unsigned v = (c * 255 + a / 2) / a;
    return std::uint8_t(v > 255 ? 255 : v);
}

// The picture as top-down R, G, B (and A) rows, the layout libwebp and
// libjxl take; alpha only when asked for (the picture must have it).
inline std::vector<std::uint8_t> TopDownRgb(const Picture& p, bool alpha)
{
    const unsigned channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> out(std::size_t(p.width) * p.height * channels);
    std::uint8_t* o = out.data();
    for (std::uint32_t row = 0; row < p.height; ++row) {
        const std::uint32_t y = p.height - 1 - row;
        const std::uint8_t* a = alpha ? p.alpha.data() + std::size_t(y) * p.width : nullptr;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const PaletteEntry c = p.GetColor(x, y);
            *o++ = c.r;
            *o++ = c.g;
            *o++ = c.b;
            if (alpha)
                *o++ = a[x];
        }
    }
    return out;
}

} // namespace kit::rows
