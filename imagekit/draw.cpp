#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/DrawSurface.h"
#include "imagekit/internal/picture.h"

namespace {

// The screen copy is handed over in bands so that a huge stretch never
// needs one buffer for the whole visible area.
constexpr std::int64_t kBandPixels = 1 << 20;

std::uint32_t Argb(const kit::PaletteEntry& c, std::uint8_t a)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

} // namespace

long CxImage::Draw2(CDrawSurface* surface, long x, long y, long cx, long cy)
{
    if (!m_picture || !surface || cx == 0 || cy == 0)
        return 0;
    const kit::Picture& pic = *m_picture;
    if (cx < 0)
        cx = long(pic.width);
    if (cy < 0)
        cy = long(pic.height);

    // 1. Only the part of the target rectangle that the device can show.
    int clipX = 0, clipY = 0, clipW = 0, clipH = 0;
    surface->GetClipBox(clipX, clipY, clipW, clipH);
    std::int64_t left = std::max<std::int64_t>(x, clipX);
    std::int64_t top = std::max<std::int64_t>(y, clipY);
    // Wide arithmetic: x, y, cx and cy are the caller's and may be anything.
    std::int64_t right = std::int64_t(std::min<__int128>(__int128(x) + cx, __int128(clipX) + clipW));
    std::int64_t bottom = std::int64_t(std::min<__int128>(__int128(y) + cy, __int128(clipY) + clipH));
    if (left >= right || top >= bottom)
        return 1;   // nothing visible, which is not a failure
    const int outW = int(right - left);

    // 2. Source column for every visible target column: colour-on-colour
    //    stretching keeps whole pixels and drops or repeats them.
    std::vector<std::uint32_t> srcX;
    std::vector<std::uint32_t> band;
    const std::int64_t bandRows = std::max<std::int64_t>(1, std::min<std::int64_t>(bottom - top, kBandPixels / outW));
    try {
        srcX.resize(std::size_t(outW));
        band.resize(std::size_t(outW) * std::size_t(bandRows));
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

    // 3. Fill and hand over one band of top-down rows at a time.
    for (std::int64_t bandTop = top; bandTop < bottom; bandTop += bandRows) {
        const std::int64_t rows = std::min(bandRows, bottom - bandTop);
        for (std::int64_t r = 0; r < rows; ++r) {
            std::uint32_t fromTop = std::uint32_t((__int128(bandTop) + r - y) * pic.height / cy);
            std::uint32_t sy = pic.height - 1 - fromTop;   // rows are stored bottom first
            const std::uint8_t* srcRow = pic.Row(sy);
            const std::uint8_t* alphaRow = pic.HasAlpha() ? pic.alpha.data() + std::size_t(sy) * pic.width : nullptr;
            std::uint32_t* out = band.data() + std::size_t(r) * std::size_t(outW);
            for (int i = 0; i < outW; ++i) {
                std::uint32_t sx = srcX[std::size_t(i)];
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
                out[i] = argb;
            }
        }
        surface->DrawArgb(band.data(), outW, int(rows), int(left), int(bandTop));
    }
    return 1;
}
