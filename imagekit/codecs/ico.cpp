// Placeholder until the Ico codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeIco(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Ico reader not available";
    return false;
}

bool EncodeIco(const Picture&, std::FILE*, std::string& error)
{
    error = "Ico writer not available";
    return false;
}

} // namespace kit
