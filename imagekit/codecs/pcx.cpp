// Placeholder until the Pcx codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodePcx(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Pcx reader not available";
    return false;
}

bool EncodePcx(const Picture&, std::FILE*, std::string& error)
{
    error = "Pcx writer not available";
    return false;
}

} // namespace kit
