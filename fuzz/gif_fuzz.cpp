// Feeds arbitrary bytes to the GIF reader, and what it reads to the writer.
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzRoundTrip(kit::DecodeGif, kit::EncodeGif, data, size);
}
