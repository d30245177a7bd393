// The resampler behind CxImage::Resample (mode 0).
#pragma once

#include "imagekit/internal/picture.h"

namespace kit {

// Replaces `picture` by a copy of newWidth x newHeight pixels at the same
// depth, keeping its palette, transparency, resolution and metadata. False,
// with the picture unchanged, for sizes of 0 or below, beyond the kit's
// limits, or that cannot be allocated; true, unchanged, for the current size.
// `threads` is 1 or 2, or 0 to choose by size; every choice gives the same
// pixels.
bool Resample(Picture& picture, long newWidth, long newHeight, int threads = 0);

} // namespace kit
