// Running out of memory on either of two threads. One allocation at a
// time fails: the Nth made on the chosen thread (the test's own, or any
// other), for every N until the operation makes fewer than N. Wherever
// memory runs out, the operation must fail cleanly or carry on as it
// intends, with no thread left running or destroyed while joinable, and no
// leak. Its own executable, as it replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "imagekit/internal/resample.h"
#include "imagekit/internal/shrinking_sink.h"
#include "kit_test_support.h"

namespace {

enum class Where { Nowhere, TestThread, OtherThreads };

std::atomic<Where> g_where{Where::Nowhere};
std::atomic<long> g_countdown{0};   // allocations on the armed threads up to the failing one
std::atomic<bool> g_fired{false};
thread_local bool t_testThread = false;

bool ShouldFail()
{
    const Where where = g_where.load(std::memory_order_relaxed);
    if (where == Where::Nowhere || (where == Where::TestThread) != t_testThread)
        return false;
    if (g_countdown.fetch_sub(1) != 1)
        return false;
    g_fired = true;
    return true;
}

// Makes the Nth allocation on `where` fail while it lives.
class FailNth {
public:
    FailNth(Where where, long n)
    {
        t_testThread = true;
        g_fired = false;
        g_countdown = n;
        g_where = where;
    }
    ~FailNth() { g_where = Where::Nowhere; }
    FailNth(const FailNth&) = delete;
    FailNth& operator=(const FailNth&) = delete;
    static bool Fired() { return g_fired; }
};

// No operation here comes near this many allocations; a sweep that does
// has lost its way.
constexpr long kMaxAllocations = 100000;

} // namespace

// The replacements pair malloc with free throughout, which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    if (ShouldFail())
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

const char* Name(Where where) { return where == Where::TestThread ? "the calling thread" : "the second thread"; }

struct ResampleCase {
    const char* name;
    std::uint16_t bpp;
    std::uint32_t w, h, newW, newH;
};

TEST(ResampleOutOfMemory, EitherHalfFailingLeavesThePictureUnchanged)
{
    const ResampleCase cases[] = {
        {"area", 24, 101, 60, 50, 30},        // area averaging: sums down the rows on each half
        {"palette", 8, 30, 30, 70, 50},       // palette blending: a nearest-entry cache on each half
    };
    for (const ResampleCase& c : cases) {
        for (Where where : {Where::TestThread, Where::OtherThreads}) {
            int failures = 0;
            for (long n = 1; n < kMaxAllocations; ++n) {
                kit::Picture p = kittest::MakePicture(c.w, c.h, c.bpp, 5);
                const kit::Picture before = p;
                bool ok = false, fired = false;
                {
                    FailNth fail(where, n);
                    ok = kit::Resample(p, c.newW, c.newH, 2);
                    fired = FailNth::Fired();
                }
                if (ok) {
                    EXPECT_EQ(p.width, c.newW) << c.name;
                    EXPECT_EQ(p.height, c.newH) << c.name;
                    if (!fired)
                        break;   // every allocation of the call has had its turn
                    continue;
                }
                ++failures;
                EXPECT_TRUE(fired) << c.name << ": failed with memory to spare";
                EXPECT_EQ(p.width, before.width) << c.name << ", allocation " << n;
                EXPECT_EQ(p.height, before.height) << c.name << ", allocation " << n;
                EXPECT_EQ(p.bits, before.bits) << c.name << ", allocation " << n;
                EXPECT_EQ(p.palette, before.palette) << c.name << ", allocation " << n;
            }
            EXPECT_GT(failures, 0) << c.name << ": no failure on " << Name(where);
        }
    }
}

// The shrinking sink behind LoadResized. Rows handed over out of order
// make the shrinker hold more output rows under way than it prepared for:
// those it allocates on the shrinking thread as rows come.
struct Shrunk {
    bool begun = false;      // the sink took the rows (else the picture loads whole)
    bool finished = false;
    bool outOfMemory = false;
    kit::Picture picture;
};

Shrunk ShrinkEvenRowsFirst(const kit::Picture& source, std::uint32_t newW, std::uint32_t newH)
{
    Shrunk result;
    kit::ShrinkingSink sink(SizeRule::Exactly(int(newW), int(newH)));
    result.begun = sink.Begin(source.width, source.height, 24, false);
    if (!result.begun)
        return result;
    for (std::uint32_t first : {0u, 1u}) {
        for (std::uint32_t y = first; y < source.height; y += 2) {
            std::uint8_t* row = nullptr;
            std::uint8_t* alpha = nullptr;
            sink.Reserve(1, &row, &alpha);
            std::memcpy(row, source.Row(y), source.Stride());
            sink.Deliver(y);
        }
    }
    result.picture = source;
    result.finished = sink.Finish(result.picture, result.outOfMemory);
    return result;
}

std::thread NoThread(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class ShrinkOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = kittest::MakePicture(40, 64, 24, 9);
        m_expected = m_source;
        ASSERT_TRUE(kit::Resample(m_expected, kNewW, kNewH, 1));
    }
    void TearDown() override { kit::ShrinkingSink::s_startThread = m_startThread; }

    // Sweeps the failing allocation over `where`; returns how many loads
    // ran out of memory while shrinking.
    int Sweep(Where where)
    {
        int outOfMemory = 0;
        for (long n = 1; n < kMaxAllocations; ++n) {
            Shrunk s;
            bool fired = false, threw = false;
            {
                FailNth fail(where, n);
                try {
                    s = ShrinkEvenRowsFirst(m_source, kNewW, kNewH);
                } catch (const std::bad_alloc&) {
                    threw = true;   // CxImage::Load reports this as out of memory
                }
                fired = FailNth::Fired();
            }
            if (threw) {
                EXPECT_TRUE(fired);
                ++outOfMemory;
                continue;
            }
            if (!s.begun) {
                // Memory ran out before any row came: the decoder keeps the
                // whole picture and LoadResized resamples it.
                EXPECT_TRUE(fired) << "refused with memory to spare";
                continue;
            }
            if (!s.finished) {
                EXPECT_TRUE(fired) << "failed with memory to spare";
                EXPECT_TRUE(s.outOfMemory) << "allocation " << n << " failed but was not named as memory";
                ++outOfMemory;
                continue;
            }
            EXPECT_FALSE(s.outOfMemory);
            EXPECT_TRUE(kittest::SameColours(s.picture, m_expected)) << "allocation " << n;
            if (!fired)
                break;
        }
        return outOfMemory;
    }

    static constexpr std::uint32_t kNewW = 13, kNewH = 10;
    kit::Picture m_source, m_expected;
    kit::ShrinkingSink::ThreadStarter m_startThread = kit::ShrinkingSink::s_startThread;
};

TEST_F(ShrinkOutOfMemory, OnTheShrinkingThreadTheLoadFailsAsOutOfMemory)
{
    EXPECT_GT(Sweep(Where::OtherThreads), 0) << "the shrinking thread never ran out";
}

TEST_F(ShrinkOutOfMemory, OnTheDecodingThreadTheSinkStepsAsideOrFails)
{
    EXPECT_GT(Sweep(Where::TestThread), 0);
}

TEST_F(ShrinkOutOfMemory, WithoutASecondThreadRowsShrinkInlineAndMayRunOut)
{
    kit::ShrinkingSink::s_startThread = &NoThread;
    const Shrunk whole = ShrinkEvenRowsFirst(m_source, kNewW, kNewH);
    ASSERT_TRUE(whole.begun && whole.finished);
    EXPECT_TRUE(kittest::SameColours(whole.picture, m_expected));
    EXPECT_GT(Sweep(Where::TestThread), 0);
}

} // namespace
