// Resample when memory runs out on one of its two threads: false, with the
// picture as it was, and no thread left running or destroyed while
// joinable. Its own executable, as it replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "imagekit/internal/resample.h"
#include "kit_test_support.h"

namespace {

// Allocations of [g_failFrom, g_failTo) bytes fail on the chosen thread.
std::atomic<std::size_t> g_failFrom{0}, g_failTo{0};
std::atomic<int> g_failWhere{0};   // 0 nowhere, 1 the test's thread, 2 any other
thread_local bool t_testThread = false;

bool ShouldFail(std::size_t n)
{
    const int where = g_failWhere.load(std::memory_order_relaxed);
    if (where == 0 || n < g_failFrom.load(std::memory_order_relaxed) || n >= g_failTo.load(std::memory_order_relaxed))
        return false;
    return where == 1 ? t_testThread : !t_testThread;
}

} // namespace

// The replacements pair malloc with free throughout, which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    if (ShouldFail(n))
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct FailureCase {
    const char* name;
    std::uint16_t bpp;
    std::uint32_t w, h, newW, newH;
    // What each half allocates for itself and nothing else of the call does.
    std::size_t from, to;
};

TEST(ResampleOutOfMemory, EitherHalfFailingLeavesThePictureUnchanged)
{
    t_testThread = true;
    const FailureCase cases[] = {
        // Area averaging: each half sums down the rows in width * 3 sums of 32 bits.
        {"area", 24, 1009, 600, 500, 300, 1009 * 3 * 4, 1009 * 3 * 4 + 1},
        // Palette blending: each half keeps its own nearest-entry cache of
        // 4096 keys and values, some 20 KB; the rest of the call allocates
        // either less than 16 KB or more than 32 KB.
        {"palette", 8, 300, 300, 700, 500, 16384, 32768},
    };
    for (const FailureCase& c : cases) {
        for (int where : {1, 2}) {
            kit::Picture p = kittest::MakePicture(c.w, c.h, c.bpp, 5);
            const kit::Picture before = p;
            g_failFrom = c.from;
            g_failTo = c.to;
            g_failWhere = where;
            const bool ok = kit::Resample(p, c.newW, c.newH, 2);
            g_failWhere = 0;
            EXPECT_FALSE(ok) << c.name << (where == 1 ? ", first half" : ", second half");
            EXPECT_EQ(p.width, before.width);
            EXPECT_EQ(p.height, before.height);
            EXPECT_EQ(p.bits, before.bits) << c.name;
            EXPECT_EQ(p.palette, before.palette) << c.name;
            // With memory back, the same call works.
            EXPECT_TRUE(kit::Resample(p, c.newW, c.newH, 2)) << c.name;
            EXPECT_EQ(p.width, c.newW);
        }
    }
}

} // namespace
