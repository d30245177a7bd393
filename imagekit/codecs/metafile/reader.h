// The metafile reader with an adjustable picture limit, so that the fuzz
// targets can explore records without spending their time on vast blank
// pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imagekit/internal/picture.h"

namespace kit::mf {

bool DecodeMetafileLimited(std::span<const std::uint8_t> data, Picture& out, std::string& error,
                           std::uint64_t maxPixels);

} // namespace kit::mf
