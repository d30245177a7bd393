// Placeholder until the Tga codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeTga(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Tga reader not available";
    return false;
}

bool EncodeTga(const Picture&, std::FILE*, std::string& error)
{
    error = "Tga writer not available";
    return false;
}

} // namespace kit
