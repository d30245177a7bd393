// The job's pool: every call of a ParallelFor made once, nested use and a
// pool whose workers are all busy still finish, the first failure reaches
// the caller, and each worker carries the codecs' share it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "imagekit/CodecThreads.h"
#include "imagekit/ThreadPool.h"

namespace {

TEST(ThreadPool, ParallelForMakesEveryCallOnceNestedOrNotAndRethrows)
{
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        kit::ThreadPool pool(threads, 1);
        constexpr int kOuter = 7, kInner = 50;
        std::vector<std::atomic<int>> calls(kOuter * kInner);
        std::vector<std::promise<void>> done(kOuter);
        // Every worker busy with a task that itself shares work out.
        for (int o = 0; o < kOuter; ++o)
            pool.Submit([&, o] {
                EXPECT_EQ(kit::ThreadPool::Current(), &pool);
                kit::ParallelFor(kInner, [&](int i) { calls[std::size_t(o * kInner + i)]++; });
                done[std::size_t(o)].set_value();
            });
        for (auto& d : done)
            d.get_future().wait();
        for (const auto& c : calls)
            EXPECT_EQ(c.load(), 1);

        std::promise<bool> threw;
        pool.Submit([&] {
            try {
                kit::ParallelFor(20, [](int i) {
                    if (i == 13)
                        throw std::runtime_error("band 13");
                });
                threw.set_value(false);
            } catch (const std::runtime_error&) {
                threw.set_value(true);
            }
        });
        EXPECT_TRUE(threw.get_future().get());
    }
    // Outside a pool the calls run on the caller.
    EXPECT_EQ(kit::ThreadPool::Current(), nullptr);
    int sum = 0;
    kit::ParallelFor(4, [&](int i) { sum += i; });
    EXPECT_EQ(sum, 6);
}

TEST(ThreadPool, WorkersCarryTheirCodecShare)
{
    kit::ThreadPool pool(2, 3);
    std::promise<int> share, scoped;
    pool.Submit([&] {
        share.set_value(kit::CodecThreads());
        kit::CodecThreadScope more(6);
        scoped.set_value(kit::CodecThreads());
    });
    EXPECT_EQ(share.get_future().get(), 3);
    EXPECT_EQ(scoped.get_future().get(), 6);
}

} // namespace
