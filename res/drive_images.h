// Where each kind of drive has its picture in the two strips that show
// drives: the folder list's rows (IDB_IMAGES) and the directory picker's
// tree (IDB_DIRPICKER). Both strips draw their drives from this table, and
// the list and the picker look their images up in it.
#pragma once

#include <QPainter>

#include "platform/files/files.h"

namespace res {

// -1 where the strip offers no picture for that kind: the folder list
// leaves RAM disks and undetermined drives out, the picker undetermined ones.
int BrowserDriveImage(plat::DriveType type);
int PickerDriveImage(plat::DriveType type);

// The picture of a drive of `type` in the 17 x 16 pixels from (x, y).
void DrawDrive(QPainter& p, plat::DriveType type, int x, int y);

// Draws every drive the strip has into its cell: `cellOrigin` gives the
// top-left corner of an image index's cell.
template <class CellOrigin>
void DrawDrives(QPainter& p, int (*imageOf)(plat::DriveType), CellOrigin cellOrigin)
{
    for (plat::DriveType type : {plat::DriveType::Removable, plat::DriveType::Fixed, plat::DriveType::Remote,
                                 plat::DriveType::CdRom, plat::DriveType::RamDisk}) {
        const int index = imageOf(type);
        if (index >= 0) {
            const QPoint at = cellOrigin(index);
            DrawDrive(p, type, at.x(), at.y());
        }
    }
}

} // namespace res
