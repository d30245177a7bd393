// Placeholder until the Wbmp codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeWbmp(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Wbmp reader not available";
    return false;
}

bool EncodeWbmp(const Picture&, std::FILE*, std::string& error)
{
    error = "Wbmp writer not available";
    return false;
}

} // namespace kit
