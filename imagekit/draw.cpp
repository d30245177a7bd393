#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/PixelBuffer.h"
#include "imagekit/internal/picture.h"

namespace {

std::uint32_t Argb(const kit::PaletteEntry& c, std::uint8_t a)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// `src` drawn over `dst`, both with alpha not premultiplied.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst)
{
    const std::uint32_t sa = src >> 24, da = dst >> 24;
    if (sa == 255 || da == 0)
        return src;
    // Weights of the two colours in 255 * 255ths.
    const std::uint32_t ws = sa * 255, wd = da * (255 - sa), sum = ws + wd;
    std::uint32_t out = ((sum + 127) / 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t c = (((src >> shift) & 0xFF) * ws + ((dst >> shift) & 0xFF) * wd + sum / 2) / sum;
        out |= c << shift;
    }
    return out;
}

} // namespace

bool CPixelBuffer::Create(int width, int height)
{
    Clear();
    if (width <= 0 || height <= 0)
        return false;
    try {
        m_pixels.assign(std::size_t(width) * std::size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

void CPixelBuffer::Clear()
{
    m_pixels = {};
    m_width = m_height = 0;
}

long CxImage::Draw2(CPixelBuffer* target, long x, long y, long cx, long cy)
{
    if (!m_picture || !target || cx == 0 || cy == 0)
        return 0;
    const kit::Picture& pic = *m_picture;
    if (cx < 0)
        cx = long(pic.width);
    if (cy < 0)
        cy = long(pic.height);

    // 1. Only the part of the target rectangle that lies in the buffer.
    std::int64_t left = std::max<std::int64_t>(x, 0);
    std::int64_t top = std::max<std::int64_t>(y, 0);
    // Wide arithmetic: x, y, cx and cy are the caller's and may be anything.
    std::int64_t right = std::int64_t(std::min<__int128>(__int128(x) + cx, target->Width()));
    std::int64_t bottom = std::int64_t(std::min<__int128>(__int128(y) + cy, target->Height()));
    if (left >= right || top >= bottom)
        return 1;   // nothing visible, which is not a failure
    const int outW = int(right - left);

    // 2. Source column for every visible target column: colour-on-colour
    //    stretching keeps whole pixels and drops or repeats them.
    std::vector<std::uint32_t> srcX;
    try {
        srcX.resize(std::size_t(outW));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int i = 0; i < outW; ++i)
        srcX[std::size_t(i)] = std::uint32_t((__int128(left) + i - x) * pic.width / cx);

    // The palette with transparency applied, looked up per pixel.
    std::vector<std::uint32_t> lut;
    if (pic.bpp <= 8) {
        // Every index the depth can hold; entries the palette lacks are black.
        lut.assign(std::size_t(1) << pic.bpp, 0xFF000000u);
        for (std::size_t i = 0; i < lut.size() && i < pic.palette.size(); ++i)
            lut[i] = Argb(pic.palette[i], 255);
        if (pic.transparentIndex >= 0 && std::size_t(pic.transparentIndex) < lut.size())
            lut[std::size_t(pic.transparentIndex)] &= 0x00FFFFFFu;
    }

    // 3. Row by row into the buffer; clear pixels leave what is there.
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint32_t fromTop = std::uint32_t((__int128(row) - y) * pic.height / cy);
        const std::uint32_t sy = pic.height - 1 - fromTop;   // rows are stored bottom first
        const std::uint8_t* srcRow = pic.Row(sy);
        const std::uint8_t* alphaRow = pic.HasAlpha() ? pic.alpha.data() + std::size_t(sy) * pic.width : nullptr;
        std::uint32_t* out = &target->At(int(left), int(row));
        for (int i = 0; i < outW; ++i) {
            const std::uint32_t sx = srcX[std::size_t(i)];
            std::uint32_t argb;
            if (pic.bpp == 24) {
                const std::uint8_t* p = srcRow + std::size_t(sx) * 3;
                kit::PaletteEntry c{p[2], p[1], p[0]};
                argb = Argb(c, pic.hasTransparentColor && c == pic.transparentColor ? 0 : 255);
            } else {
                argb = lut[pic.GetIndex(sx, sy)];
            }
            if (alphaRow && (argb >> 24))
                argb = (argb & 0x00FFFFFFu) | (std::uint32_t(alphaRow[sx]) << 24);
            if (argb >> 24)
                out[i] = Over(argb, out[i]);
        }
    }
    return 1;
}

