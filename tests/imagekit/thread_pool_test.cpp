// The job's pool: every call of a ParallelFor made once, nested use and a
// pool whose workers are all busy still finish, the first failure reaches
// the caller, and each worker carries the codecs' share it was given; calls
// made side by side and used in order never run further ahead than asked.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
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

// One ParallelInOrder's record: each make checks that it is no more than
// the window ahead of the uses, each use that it comes in order after its make.
struct InOrderRun {
    explicit InOrderRun(int count) : made(std::size_t(count)) {}
    std::vector<std::atomic<int>> made;
    std::atomic<int> used{0};
    std::atomic<bool> aheadOfWindow{false}, outOfOrder{false};

    bool Run(int count, int window, int stopAt = -1, int throwAt = -1)
    {
        return kit::ParallelInOrder(
            count, window,
            [&](int i) {
                if (i >= used.load() + window)
                    aheadOfWindow = true;
                if (i == throwAt)
                    throw std::runtime_error("call");
                made[std::size_t(i)]++;
            },
            [&](int i) {
                if (i != used.load() || made[std::size_t(i)].load() != 1)
                    outOfOrder = true;
                used = i + 1;
                return i != stopAt;
            });
    }
};

TEST(ThreadPool, ParallelInOrderUsesEveryCallInOrderWithinItsWindow)
{
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        kit::ThreadPool pool(threads, 1);
        constexpr int kRuns = 6, kCount = 40;
        std::vector<std::unique_ptr<InOrderRun>> runs;
        std::vector<std::promise<bool>> done(kRuns);
        for (int r = 0; r < kRuns; ++r)
            runs.push_back(std::make_unique<InOrderRun>(kCount));
        // Every worker busy with a run of its own, windows from 1 to 6.
        for (int r = 0; r < kRuns; ++r)
            pool.Submit([&, r] { done[std::size_t(r)].set_value(runs[std::size_t(r)]->Run(kCount, r + 1)); });
        for (int r = 0; r < kRuns; ++r) {
            EXPECT_TRUE(done[std::size_t(r)].get_future().get());
            const InOrderRun& run = *runs[std::size_t(r)];
            EXPECT_EQ(run.used.load(), kCount);
            EXPECT_FALSE(run.aheadOfWindow);
            EXPECT_FALSE(run.outOfOrder);
            for (const auto& m : run.made)
                EXPECT_EQ(m.load(), 1);
        }

        // A use that says stop: nothing made beyond the window, false back.
        InOrderRun stopped(kCount);
        std::promise<bool> stopDone;
        pool.Submit([&] { stopDone.set_value(stopped.Run(kCount, 4, 9)); });
        EXPECT_FALSE(stopDone.get_future().get());
        EXPECT_EQ(stopped.used.load(), 10);
        for (int i = 9 + 4; i < kCount; ++i)
            EXPECT_EQ(stopped.made[std::size_t(i)].load(), 0) << i;

        // A make that throws: the exception reaches the caller.
        InOrderRun failing(kCount);
        std::promise<bool> threw;
        pool.Submit([&] {
            try {
                failing.Run(kCount, 3, -1, 17);
                threw.set_value(false);
            } catch (const std::runtime_error&) {
                threw.set_value(true);
            }
        });
        EXPECT_TRUE(threw.get_future().get());
        EXPECT_LE(failing.used.load(), 17);
    }
    // Outside a pool make and use alternate on the caller.
    InOrderRun alone(5);
    EXPECT_TRUE(alone.Run(5, 3));
    EXPECT_EQ(alone.used.load(), 5);
    EXPECT_FALSE(alone.outOfOrder);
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
