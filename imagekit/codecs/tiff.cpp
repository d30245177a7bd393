// Placeholder until the Tiff codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeTiff(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Tiff reader not available";
    return false;
}

bool EncodeTiff(const Picture&, std::FILE*, std::string& error)
{
    error = "Tiff writer not available";
    return false;
}

} // namespace kit
