// Feeds arbitrary bytes to the HEIF reader, and what it reads to the writer.
#include "round_trip.h"

// libheif 1.15's x265 plugin leaves about a kilobyte of x265's parameters
// behind on every encode; that is the library's, not a finding.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzRoundTrip(kit::DecodeHeif, kit::EncodeHeif, data, size);
}
