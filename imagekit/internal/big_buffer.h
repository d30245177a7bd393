// Storage for pixel buffers and whole files. A fresh buffer of tens of
// megabytes costs one page fault per 4 KiB page on first touch, which on a
// virtual machine adds up to more than decoding the picture; buffers above
// a few megabytes are therefore offered to the kernel for transparent huge
// pages (one fault per 2 MiB). They come zeroed from the kernel and cost
// memory only where they are written: a picture whose file stops short
// (or only says it is large) never costs the rows it did not fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kit {

// Below this a buffer comes from the ordinary heap.
inline constexpr std::size_t kHugePageMinBytes = std::size_t(4) << 20;
inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Allocates `bytes` (>= kHugePageMinBytes) of zeros, with the kernel asked
// to back it with huge pages. Throws std::bad_alloc.
void* AllocateBig(std::size_t bytes);
void FreeBig(void* p) noexcept;

template <class T>
struct BigBufferAllocator {
    using value_type = T;

    BigBufferAllocator() = default;
    template <class U>
    BigBufferAllocator(const BigBufferAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        if (n * sizeof(T) < kHugePageMinBytes)
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(AllocateBig(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugePageMinBytes)
            std::allocator<T>().deallocate(p, n);
        else
            FreeBig(p);
    }
    // resize() leaves new bytes as they come: file reads overwrite them at
    // once, and pictures get their zeros from ResizeZeroed.
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BigBufferAllocator<U>&) const noexcept { return true; }
};

using ByteBuffer = std::vector<std::uint8_t, BigBufferAllocator<std::uint8_t>>;

// An empty buffer made `bytes` long, all zeros; a big one without touching
// a page. Throws std::bad_alloc.
inline void ResizeZeroed(ByteBuffer& buffer, std::size_t bytes)
{
    buffer.resize(bytes);
    if (bytes < kHugePageMinBytes && !buffer.empty())
        std::memset(buffer.data(), 0, buffer.size());
}

} // namespace kit
