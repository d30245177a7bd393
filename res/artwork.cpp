/*
 * Paints the program's icon and the folder list's row-image strip with QPainter and hands them to
 * the platform layer, so no image files are read. DrawBrowserStrip lays ten 18-pixel cells side by
 * side. The helpers in the anonymous namespace each draw into one cell, given its left edge x. The
 * drive pictures come from DrawDrives in drive_images. DrawAppIcon builds a QIcon from
 * DrawAppIconImage at three sizes, each scaled from a 32-unit design, and InstallArtwork registers
 * both results.
 */
#include "res/artwork.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/window/resources.h"
#include "res/drive_images.h"
#include "res/resource.h"

namespace res {
namespace {

// Width and height of one strip cell in logical pixels; each helper draws within x to x + 17 of
// its cell.
constexpr int kCell = 18;

void Folder(QPainter& p, int x, bool open)
{
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(x + 1, 4, 6, 2);                 // tab
    p.drawRect(x + 1, 5, 15, 10);               // body
    // The open folder keeps the closed body and lays a lighter, slanted flap over its lower part,
    // reaching x + 17, the cell's last column.
    if (open) {
        p.setBrush(QColor(255, 224, 128));
        QPolygon flap({QPoint(x + 4, 8), QPoint(x + 17, 8), QPoint(x + 14, 15), QPoint(x + 1, 15)});
        p.drawPolygon(flap);
    }
}

void Computer(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(x + 2, 2, 13, 10);
    p.setBrush(QColor(0, 96, 160));
    p.drawRect(x + 4, 4, 9, 6);
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(x + 5, 13, 7, 2);
    p.drawRect(x + 1, 15, 15, 2);
}

void RecycleBin(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(210, 230, 210));
    QPolygon bin({QPoint(x + 4, 4), QPoint(x + 14, 4), QPoint(x + 12, 16), QPoint(x + 6, 16)});
    p.drawPolygon(bin);
    p.drawLine(x + 3, 3, x + 15, 3);
    p.drawLine(x + 8, 6, x + 8, 14);
    p.drawLine(x + 10, 6, x + 10, 14);
}

void Drawing(QPainter& p, int x)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(x + 1, 2, 15, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 160, 60));
    p.drawPolygon(QPolygon({QPoint(x + 2, 14), QPoint(x + 7, 7), QPoint(x + 11, 14)}));
    p.setBrush(QColor(230, 180, 0));
    p.drawEllipse(QPoint(x + 12, 6), 2, 2);
}

// The program's icon: a large picture with a smaller copy in front of it.
void IconPicture(QPainter& p, int size)
{
    // Every coordinate is given in units of a 32-pixel icon: at size 16, s is 0.5, and the max
    // keeps the frame pen 1 pixel wide.
    const double s = size / 32.0;
    p.setRenderHint(QPainter::Antialiasing);
    auto frame = [&](QRectF r, QColor sky) {
        p.setPen(QPen(QColor(40, 40, 40), std::max(1.0, s)));
        p.setBrush(sky);
        p.drawRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 60));
        QPainterPath hill;
        hill.moveTo(r.left(), r.bottom());
        // The hill is a triangle from both bottom corners to a peak 45% across and 45% down. The
        // sun sits 78% across and 25% down, with a radius of a tenth of the width.
        hill.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.45);
        hill.lineTo(r.right(), r.bottom());
        p.drawPath(hill);
        p.setBrush(QColor(250, 200, 0));
        p.drawEllipse(QPointF(r.right() - r.width() * 0.22, r.top() + r.height() * 0.25), r.width() * 0.1,
                      r.width() * 0.1);
    };
    frame(QRectF(1.5 * s, 1.5 * s, 22 * s, 18 * s), QColor(150, 200, 255));
    // Drawn second, so this smaller picture covers the first one's lower right: at size 32 it
    // spans x 14.5 to 30.5 and y 16.5 to 29.5.
    frame(QRectF(14.5 * s, 16.5 * s, 16 * s, 13 * s), QColor(255, 220, 180));
}

} // namespace

QImage DrawBrowserStrip(int scale)
{
    // At scale 1 this is 181 x 18 pixels, one column wider than ten cells. The device pixel ratio
    // lets the same logical coordinates fill 362 x 36 pixels at scale 2.
    QImage strip((10 * kCell + 1) * scale, kCell * scale, QImage::Format_RGB32);
    strip.fill(Qt::white);
    strip.setDevicePixelRatio(scale);
    QPainter p(&strip);
    // 0 is blank: picture rows show no icon.
    Folder(p, 1 * kCell, false);
    Folder(p, 2 * kCell, true);
    Computer(p, 3 * kCell);
    // 4 to 7: the drives, one row below the cell's top.
    DrawDrives(p, BrowserDriveImage, [](int index) { return QPoint(index * kCell, 1); });
    RecycleBin(p, 8 * kCell);
    Drawing(p, 9 * kCell);
    return strip;
}

QImage DrawAppIconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    // Unlike the RGB32 strips, the icon keeps an alpha channel, so everything outside the two
    // frames stays transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    IconPicture(p, size);
    // Ends the painter so drawing is finished before the image is returned.
    p.end();
    return img;
}

QIcon DrawAppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(DrawAppIconImage(size)));
    return icon;
}

void InstallArtwork()
{
    plat::RegisterIcon(IDR_MAINFRAME, DrawAppIcon());
    // Also drawn at twice the size, for high-density screens.
    plat::RegisterBitmap(IDB_IMAGES, DrawBrowserStrip(1));
    plat::RegisterBitmap(IDB_IMAGES, DrawBrowserStrip(2));
}

} // namespace res
