// Feeds arbitrary bytes to the AVIF reader, and what it reads to the writer.
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzRoundTrip(kit::DecodeAvif, kit::EncodeAvif, data, size);
}
