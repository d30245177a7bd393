// Placeholder until the Png codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodePng(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Png reader not available";
    return false;
}

bool EncodePng(const Picture&, std::FILE*, std::string& error)
{
    error = "Png writer not available";
    return false;
}

} // namespace kit
