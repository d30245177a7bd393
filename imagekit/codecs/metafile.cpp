// Placeholder until the Metafile codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeMetafile(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Metafile reader not available";
    return false;
}

// Metafiles are drawing records, not pixels: the kit reads them but has
// nothing faithful to write back.
bool EncodeMetafile(const Picture&, std::FILE*, std::string& error)
{
    error = "Save WMF not supported";
    return false;
}

} // namespace kit
