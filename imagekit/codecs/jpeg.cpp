// Placeholder until the Jpeg codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeJpeg(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Jpeg reader not available";
    return false;
}

bool EncodeJpeg(const Picture&, std::FILE*, std::string& error)
{
    error = "Jpeg writer not available";
    return false;
}

} // namespace kit
