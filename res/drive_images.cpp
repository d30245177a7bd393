/*
 * Keeps one table that gives, for each drive kind, its image index in the folder list's strip and
 * in the picker's strip, and paints each kind's picture. BrowserDriveImage and PickerDriveImage
 * both search the table with Find. A kind missing from the table, such as Unknown, yields -1, as
 * does an entry holding -1. DrawDrive draws relative to (x, y) and leaves the placement of the
 * cell to the caller.
 */
#include "res/drive_images.h"

namespace res {

namespace {

using plat::DriveType;

struct DriveImages {
    DriveType type;
    int browser;   // index in the folder list's strip
    int picker;    // index in the picker's strip
};

// A -1 index means that strip has no picture of the kind: RAM disks appear only in the picker, at
// index 6.
constexpr DriveImages kDriveImages[] = {
    {DriveType::Fixed, 4, 3},
    {DriveType::Removable, 5, 2},
    {DriveType::CdRom, 6, 5},
    {DriveType::Remote, 7, 4},
    {DriveType::RamDisk, -1, 6},
};

// Linear search over the five entries; returns nullptr for a kind not listed, which both index
// functions turn into -1.
const DriveImages* Find(DriveType type)
{
    for (const DriveImages& d : kDriveImages)
        if (d.type == type)
            return &d;
    return nullptr;
}

void HardDisk(QPainter& p, int x, int y)
{
    p.setPen(Qt::black);
    p.setBrush(QColor(176, 176, 176));
    p.drawRect(x + 1, y + 5, 15, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 0));
    p.drawRect(x + 12, y + 9, 2, 2);
    p.setPen(QColor(96, 96, 96));
    p.drawLine(x + 3, y + 8, x + 9, y + 8);
}

} // namespace

int BrowserDriveImage(DriveType type)
{
    const DriveImages* d = Find(type);
    return d ? d->browser : -1;
}

int PickerDriveImage(DriveType type)
{
    const DriveImages* d = Find(type);
    return d ? d->picker : -1;
}

void DrawDrive(QPainter& p, DriveType type, int x, int y)
{
    switch (type) {
    case DriveType::Fixed:
        HardDisk(p, x, y);
        break;
    // The same disk as Fixed, plus a line from its bottom edge at y + 12 down to a bar at y + 15.
    case DriveType::Remote:
        // A disk on a cable.
        HardDisk(p, x, y);
        p.setPen(QPen(QColor(0, 96, 0), 1));
        p.drawLine(x + 8, y + 12, x + 8, y + 15);
        p.drawLine(x + 2, y + 15, x + 15, y + 15);
        break;
    case DriveType::Removable:
        // A floppy disk.
        p.setPen(Qt::black);
        p.setBrush(QColor(40, 40, 120));
        p.drawRect(x + 2, y, 13, 15);
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(x + 5, y, 7, 5);
        p.setBrush(QColor(250, 250, 240));
        p.drawRect(x + 4, y + 8, 9, 7);
        break;
    case DriveType::CdRom:
        p.setPen(QColor(64, 64, 64));
        p.setBrush(QColor(200, 210, 230));
        // A radius of 7 around (x + 9, y + 8) spans x + 2 to x + 16 and y + 1 to y + 15.
        p.drawEllipse(QPoint(x + 9, y + 8), 7, 7);
        p.setBrush(QColor(240, 240, 240));
        p.drawEllipse(QPoint(x + 9, y + 8), 2, 2);
        break;
    case DriveType::RamDisk:
        // A memory chip.
        p.setPen(Qt::black);
        p.setBrush(QColor(40, 120, 40));
        p.drawRect(x + 1, y + 5, 14, 7);
        p.setBrush(QColor(30, 30, 30));
        for (int i = 0; i < 4; ++i)
            p.drawRect(x + 3 + i * 3, y + 7, 2, 3);
        break;
    // Nothing is drawn, and the table gives this kind no index in either strip.
    case DriveType::Unknown:
        break;
    }
}

} // namespace res
