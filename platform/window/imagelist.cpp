// The image list: small images of one size cut from a strip, each with its
// sharper drawings for high-density screens.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstddef>

#include "platform/window/wnd.h"

namespace plat {

bool CImageList::Create(int cx, int cy, unsigned, int initial, int)
{
    // A zero or negative size fails and leaves the list as it was; the third and fifth arguments
    // are not used, and initial only reserves room.
    if (cx <= 0 || cy <= 0)
        return false;
    m_cx = cx;
    m_cy = cy;
    m_images.clear();
    m_images.reserve(size_t(std::max(0, initial)));
    return true;
}

std::vector<QPixmap> CImageList::Cut(const QImage& strip, COLORREF mask, int scale) const
{
    std::vector<QPixmap> pieces;
    // Pieces are scale times the image size: 16 by 16 images at scale 2 cut 32-pixel pieces, so a
    // 96-pixel strip gives three.
    const int cx = m_cx * scale, cy = m_cy * scale;
    if (m_cx <= 0 || strip.isNull() || strip.width() < cx)
        return pieces;
    QImage src = strip.convertToFormat(QImage::Format_ARGB32);
    // The colour value keeps red in its low byte and blue in its third byte, the reverse of QRgb's
    // order.
    QRgb key = qRgb(mask & 255, (mask >> 8) & 255, (mask >> 16) & 255);
    // Whole images only: a strip one pixel wider than its images leaves the
    // last column out.
    for (int x = 0; x + cx <= src.width(); x += cx) {
        QImage piece(cx, cy, QImage::Format_ARGB32);
        piece.fill(Qt::transparent);
        for (int y = 0; y < std::min(cy, src.height()); ++y)
            for (int i = 0; i < cx; ++i) {
                QRgb p = src.pixel(x + i, y);
                // Only RGB is compared, so a mask-coloured pixel turns transparent whatever its
                // alpha.
                piece.setPixel(i, y, (p & 0xFFFFFF) == (key & 0xFFFFFF) ? qRgba(0, 0, 0, 0) : p);
            }
        piece.setDevicePixelRatio(scale);
        pieces.push_back(QPixmap::fromImage(piece));
    }
    return pieces;
}

int CImageList::Add(const QImage& strip, COLORREF mask)
{
    std::vector<QPixmap> pieces = Cut(strip, mask, 1);
    if (pieces.empty())
        return -1;
    const int first = int(m_images.size());
    for (QPixmap& piece : pieces)
        m_images.push_back(std::move(piece));
    // m_sharper keeps one entry per image, so AddSharper and GetImage can index it the way they
    // index m_images.
    m_sharper.resize(m_images.size());
    return first;
}

int CImageList::AddSharper(const QImage& strip, COLORREF mask)
{
    // The scale comes from the strip's device pixel ratio, and below 2 nothing is added. Pieces
    // pair with images from index 0, extra ones on either side are dropped, and the number paired
    // is returned.
    const int scale = int(strip.devicePixelRatio());
    if (scale < 2)
        return 0;
    std::vector<QPixmap> pieces = Cut(strip, mask, scale);
    const std::size_t n = std::min(pieces.size(), m_images.size());
    for (std::size_t i = 0; i < n; ++i)
        m_sharper[i].push_back(std::move(pieces[i]));
    return int(n);
}

QPixmap CImageList::GetImage(int index, int scale) const
{
    if (index < 0 || size_t(index) >= m_images.size())
        return QPixmap();
    if (scale == 1)
        return m_images[size_t(index)];
    // Any scale other than 1 needs a sharper drawing of exactly that ratio; without one the result
    // is a null pixmap.
    for (const QPixmap& sharper : m_sharper[size_t(index)])
        if (int(sharper.devicePixelRatio()) == scale)
            return sharper;
    return QPixmap();
}

QIcon CImageList::GetIcon(int index) const
{
    if (index < 0 || size_t(index) >= m_images.size())
        return QIcon();
    QIcon icon(m_images[size_t(index)]);
    for (const QPixmap& sharper : m_sharper[size_t(index)])
        icon.addPixmap(sharper);
    return icon;
}

} // namespace plat
