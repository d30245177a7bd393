// Feeds arbitrary bytes to the metafile reader as EMF: it must fail cleanly
// or draw, never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imagekit/codecs/metafile/reader.h"

// cairo's font lookups leave fontconfig's process-wide caches behind on
// purpose; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kit::Picture picture;
    std::string error;
    // A small picture keeps each run on the records rather than on filling
    // a vast white canvas; the limits themselves are tested elsewhere.
    kit::mf::DecodeMetafileLimited({data, size}, picture, error, std::uint64_t(1) << 18);
    return 0;
}
