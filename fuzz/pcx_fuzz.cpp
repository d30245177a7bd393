// Feeds arbitrary bytes to the PCX reader: it must fail cleanly, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imagekit/internal/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kit::Picture picture;
    std::string error;
    kit::DecodePcx({data, size}, picture, error);
    return 0;
}
