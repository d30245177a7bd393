// The program's icon and bitmap strips, drawn at start rather than shipped
// as image files.
#pragma once

#include <QIcon>
#include <QImage>

namespace res {

void InstallArtwork();
QIcon DrawAppIcon();                 // the program's icon at 16, 32 and 48 pixels
QImage DrawAppIconImage(int size);   // the program's icon at size x size, transparent background
// The browser list's row images (folders and drives): ten 18 x 18
// images, 181 x 18, white transparent; at a scale of 2 the same drawing at
// twice the pixels, with that device pixel ratio.
QImage DrawBrowserStrip(int scale = 1);

} // namespace res
