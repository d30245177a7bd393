/*
 * Adapts a QPainter to the image kit's drawing surface: clip queries read the painter's clip, or
 * the whole device when there is none, and ARGB pixel blocks are drawn at a given point.
 */
#include "platform/window/surface.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

namespace plat {

void PainterSurface::GetClipBox(int& x, int& y, int& width, int& height) const
{
    // With neither a clip nor a device, the box stays a zero-sized rectangle at the origin.
    QRect r;
    if (m_painter->hasClipping())
        r = m_painter->clipBoundingRect().toAlignedRect();
    else if (m_painter->device())
        r = QRect(0, 0, m_painter->device()->width(), m_painter->device()->height());
    // The clip is in logical coordinates, which is what the kit draws in.
    x = r.x();
    y = r.y();
    width = r.width();
    height = r.height();
}

void PainterSurface::DrawArgb(const std::uint32_t* pixels, int width, int height, int x, int y)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // The image wraps the caller's pixels without copying; rows must be tightly packed at four
    // bytes per pixel.
    QImage image(reinterpret_cast<const uchar*>(pixels), width, height, width * 4, QImage::Format_ARGB32);
    m_painter->drawImage(QPoint(x, y), image);
}

} // namespace plat
