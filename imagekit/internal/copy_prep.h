// What a picture needs before it is written as a copy: its metadata cut to
// what the user keeps, and, for a copy in another format, its transparency,
// palette and depth brought to what that format's writer stores.
#pragma once

#include <cstdint>
#include <vector>

#include "imagekit/FormatInfo.h"
#include "imagekit/internal/picture.h"

namespace kit {

// Removes the GPS data from an EXIF block ("Exif\0\0" and the TIFF data, as
// Picture::exif holds it): the GPS IFD's entries and values are zeroed and
// its pointer taken out of the first IFD. Everything else stays byte for
// byte. A block too short or malformed to follow is left as it is when it
// has no GPS pointer the walk can reach, and dropped whole otherwise.
void RemoveExifLocation(std::vector<std::uint8_t>& exif);

// Transparency onto white where the writer stores none, and a depth the
// writer takes (palette pictures to 24 bits, or to 1 bit by brightness for
// a writer of black and white). False when memory ran out; the picture is
// then unchanged.
bool FitForWriter(Picture& picture, const FormatInfo& target);

} // namespace kit
