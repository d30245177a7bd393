// Placeholder until the Bmp codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeBmp(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Bmp reader not available";
    return false;
}

bool EncodeBmp(const Picture&, std::FILE*, std::string& error)
{
    error = "Bmp writer not available";
    return false;
}

} // namespace kit
