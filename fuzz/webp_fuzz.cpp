// Feeds arbitrary bytes to the WebP reader, and what it reads to the writer.
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzRoundTrip(kit::DecodeWebp, kit::EncodeWebp, data, size);
}
