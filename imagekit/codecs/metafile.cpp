// The metafile writer: the reader and player live in codecs/metafile/.
#include "imagekit/internal/codec.h"

namespace kit {

// Metafiles are drawing records, not pixels: the kit reads them but has
// nothing faithful to write back.
bool EncodeMetafile(const Picture&, std::FILE*, std::string& error)
{
    error = "Save WMF not supported";
    return false;
}

} // namespace kit
