/*
 * Wraps one QImage in premultiplied ARGB, held behind a pointer that is null while the bitmap is
 * empty. Create and SetPixels replace the image, and Clear or a failed SetPixels drops it. Mirror,
 * TurnClockwise, SetDeviceRatio and ShowAt do nothing while the bitmap is empty.
 */
#include "platform/window/bitmap.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "platform/window/wnd.h"

namespace plat {

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;
CBitmap::CBitmap(CBitmap&&) noexcept = default;
CBitmap& CBitmap::operator=(CBitmap&&) noexcept = default;

bool CBitmap::Create(int width, int height)
{
    auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
    // A width or height of zero or below, or a failed allocation, gives a null image, so the
    // bitmap is left empty and false returned.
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

// An empty bitmap reports 1.0, one device pixel per logical one.
double CBitmap::DeviceRatio() const { return m_image ? m_image->devicePixelRatio() : 1.0; }

void CBitmap::SetDeviceRatio(double ratio)
{
    if (m_image)
        m_image->setDevicePixelRatio(ratio);
}

bool CBitmap::SetPixels(const std::uint32_t* argb, int width, int height)
{
    // Emptied first, so every failing path below leaves the bitmap empty.
    m_image.reset();
    if (!argb || width <= 0 || height <= 0)
        return false;
    // The kit's rows are tightly packed; QImage converts them into its own
    // premultiplied copy and the buffer may go right after.
    const QImage view(reinterpret_cast<const uchar*>(argb), width, height, int(std::size_t(width) * 4),
                      QImage::Format_ARGB32);
    auto image = std::make_unique<QImage>(view.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    if (image->isNull())
        return false;
    m_image = std::move(image);
    return true;
}

void CBitmap::Mirror(bool horizontally, bool vertically)
{
    if (m_image)
        *m_image = m_image->mirrored(horizontally, vertically);
}

void CBitmap::TurnClockwise(int quarters)
{
    // Each quarter is 90 degrees: 1 gives a quarter turn, 2 a half turn, and a negative count
    // turns the other way.
    if (m_image)
        *m_image = m_image->transformed(QTransform().rotate(90 * quarters));
}

void CBitmap::ShowAt(CPaintDC& dc, double x, double y) const
{
    // Nothing is drawn when the paint context has no painter.
    if (m_image && dc.Painter())
        dc.Painter()->drawImage(QPointF(x, y), *m_image);
}

} // namespace plat
