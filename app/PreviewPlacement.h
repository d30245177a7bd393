// Where the preview picture goes inside its frame.
#pragma once

#include <cstdint>

#include "platform/window/types.h"

// The rectangle a width x height picture is drawn into, in the frame's
// coordinates: never enlarged, reduced with its proportions kept until it
// fits, and centred. Empty when the frame or the picture has no area.
plat::CRect PlacePreview(const plat::CRect& frame, std::int64_t width, std::int64_t height);
