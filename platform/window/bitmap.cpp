#include "platform/window/bitmap.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "platform/window/surface.h"
#include "platform/window/wnd.h"

namespace plat {

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;
CBitmap::CBitmap(CBitmap&&) noexcept = default;
CBitmap& CBitmap::operator=(CBitmap&&) noexcept = default;

bool CBitmap::Create(int width, int height)
{
    auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image->isNull()) {
        m_image.reset();
        return false;
    }
    image->fill(Qt::transparent);
    m_image = std::move(image);
    return true;
}

void CBitmap::Clear() { m_image.reset(); }

int CBitmap::Width() const { return m_image ? m_image->width() : 0; }

int CBitmap::Height() const { return m_image ? m_image->height() : 0; }

double CBitmap::DeviceRatio() const { return m_image ? m_image->devicePixelRatio() : 1.0; }

void CBitmap::SetDeviceRatio(double ratio)
{
    if (m_image)
        m_image->setDevicePixelRatio(ratio);
}

void CBitmap::DrawInto(const std::function<void(CDrawSurface&)>& draw)
{
    if (!m_image)
        return;
    QPainter painter(m_image.get());
    PainterSurface surface(&painter);
    draw(surface);
}

void CBitmap::Mirror(bool horizontally, bool vertically)
{
    if (m_image)
        *m_image = m_image->mirrored(horizontally, vertically);
}

void CBitmap::TurnClockwise(int quarters)
{
    if (m_image)
        *m_image = m_image->transformed(QTransform().rotate(90 * quarters));
}

void CBitmap::ShowAt(CPaintDC& dc, double x, double y) const
{
    if (m_image && dc.Painter())
        dc.Painter()->drawImage(QPointF(x, y), *m_image);
}

} // namespace plat
