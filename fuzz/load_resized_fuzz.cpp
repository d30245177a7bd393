// CxImage::LoadResized on arbitrary bytes must end exactly as a plain load
// followed by Resample ends (see load_resized.h for the input's layout).
#include <cstdlib>

#include "load_resized.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!FusedLoadAgrees(data, size))
        std::abort();
    return 0;
}
