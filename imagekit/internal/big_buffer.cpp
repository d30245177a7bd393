#include "imagekit/internal/big_buffer.h"

#include <cstdlib>

#include <sys/mman.h>

namespace kit {

void* AllocateBig(std::size_t bytes)
{
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (rounded < bytes)
        throw std::bad_alloc();
    void* p = std::aligned_alloc(kHugePageBytes, rounded);
    if (!p)
        throw std::bad_alloc();
    // Only advice: where huge pages are off or scarce, small pages serve.
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void FreeBig(void* p) noexcept { std::free(p); }

} // namespace kit
