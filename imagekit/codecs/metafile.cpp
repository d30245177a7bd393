// Placeholder until the Metafile codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeMetafile(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Metafile reader not available";
    return false;
}

bool EncodeMetafile(const Picture&, std::FILE*, std::string& error)
{
    error = "Metafile writer not available";
    return false;
}

} // namespace kit
