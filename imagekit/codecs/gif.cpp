// Placeholder until the Gif codec lands.
#include "imagekit/internal/codec.h"

namespace kit {

bool DecodeGif(std::span<const std::uint8_t>, Picture&, std::string& error)
{
    error = "Gif reader not available";
    return false;
}

bool EncodeGif(const Picture&, std::FILE*, std::string& error)
{
    error = "Gif writer not available";
    return false;
}

} // namespace kit
