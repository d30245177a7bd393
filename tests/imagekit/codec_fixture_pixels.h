// The pixels of the PNG, JPEG, TIFF and GIF fixtures, by the formulas
// tests/data/codec_fixtures/base.py made them from (x, y from the top left).
#pragma once

#include <cstdint>

#include "imagekit/internal/picture.h"

namespace fixture {

inline constexpr std::uint32_t kWidth = 13, kHeight = 7;

inline kit::PaletteEntry Rgb(unsigned x, unsigned y)
{
    return {std::uint8_t(x * 19), std::uint8_t(y * 36), std::uint8_t(255 - x * 10 - y * 5)};
}
inline std::uint8_t Alpha(unsigned x, unsigned y) { return std::uint8_t((x * 20 + y * 30) % 256); }
inline std::uint8_t Grey(unsigned x, unsigned y) { return std::uint8_t((x * 19 + y * 3) & 255); }
// Four colours in blocks.
inline kit::PaletteEntry Pal4(unsigned x, unsigned y)
{
    static const kit::PaletteEntry colours[4] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 250}};
    return colours[(x / 4 + y / 2) % 4];
}
inline bool Black(unsigned x, unsigned y) { return (x + y) % 3 == 0; }

// Colour and alpha of a picture at (x, y) counted from the top.
inline kit::PaletteEntry At(const kit::Picture& p, unsigned x, unsigned y) { return p.GetColor(x, p.height - 1 - y); }
inline int AlphaAt(const kit::Picture& p, unsigned x, unsigned y)
{
    return p.HasAlpha() ? p.alpha[std::size_t(p.height - 1 - y) * p.width + x] : 255;
}
inline int IndexAt(const kit::Picture& p, unsigned x, unsigned y) { return p.GetIndex(x, p.height - 1 - y); }

inline int MaxDiff(kit::PaletteEntry a, kit::PaletteEntry b)
{
    auto d = [](int u, int v) { return u > v ? u - v : v - u; };
    int m = d(a.r, b.r);
    m = d(a.g, b.g) > m ? d(a.g, b.g) : m;
    return d(a.b, b.b) > m ? d(a.b, b.b) : m;
}

} // namespace fixture
