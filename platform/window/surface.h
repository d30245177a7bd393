// The drawing surface the image kit paints into, over a QPainter.
#pragma once

#include "imagekit/DrawSurface.h"

class QPainter;

namespace plat {

class PainterSurface : public CDrawSurface {
public:
    explicit PainterSurface(QPainter* painter) : m_painter(painter) {}
    void GetClipBox(int& x, int& y, int& width, int& height) const override;
    void DrawArgb(const std::uint32_t* pixels, int width, int height, int x, int y) override;

private:
    QPainter* m_painter;
};

} // namespace plat
