#include "imagekit/internal/big_buffer.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace kit {

void* AllocateBig(std::size_t bytes)
{
    // calloc hands a block this large straight from the kernel's zeroed
    // pages without writing it (the C library and the sanitizers alike).
    void* p = std::calloc(1, bytes);
    if (!p)
        throw std::bad_alloc();
    // Only advice, on the whole huge pages inside the block: where huge
    // pages are off or scarce, small pages serve.
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kHugePageBytes * kHugePageBytes;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    return p;
}

void FreeBig(void* p) noexcept { std::free(p); }

} // namespace kit
