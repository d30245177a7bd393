// The preview's loads on their workers: the latest request wins, a
// superseded load is told to stop and its result never shown, and loads
// that ignore the stop never pile up beyond the limit.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/PreviewLoader.h"
#include "imagekit/LoadStop.h"
#include "wait_until.h"

namespace {

// Loads that finish when the test opens their gate, or when told to stop
// if they heed the stop; each records whether it saw the stop.
class Gates {
public:
    void Open(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        m_open.insert(path);
        m_changed.notify_all();
    }
    bool SawStop(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        return m_stopped.count(path) > 0;
    }
    int Started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    // Paths starting with "deaf" ignore the stop.
    PreviewLoader::Load Loader()
    {
        return [this](const PreviewRequest& r, const std::function<void(PreviewResult&&)>& hand) {
            const bool heeds = r.path.rfind("deaf", 0) != 0;
            std::unique_lock lock(m_mutex);
            ++m_started;
            while (!m_open.count(r.path) && !(heeds && kit::StopAsked()))
                m_changed.wait_for(lock, std::chrono::milliseconds(5));
            if (kit::StopAsked())
                m_stopped.insert(r.path);
            lock.unlock();
            hand(PreviewResult{r.path, std::make_unique<CxImage>(), true});   // a thumbnail first
            hand(PreviewResult{r.path, std::make_unique<CxImage>(), false});
        };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_open, m_stopped;
    int m_started = 0;
};

struct Shown {
    std::string path;
    bool preliminary;
    bool operator==(const Shown&) const = default;
};

TEST(PreviewLoader, TheLatestRequestWinsAndSupersededLoadsAreStoppedAndDropped)
{
    Gates gates;
    std::vector<Shown> shown;
    PreviewLoader loader([&](PreviewResult&& r) { shown.push_back({r.path, r.preliminary}); }, gates.Loader());
    loader.Start({"a", 0, 100, 100});
    loader.Start({"b", 0, 100, 100});
    EXPECT_TRUE(loader.Loading());
    // a is told to stop without its gate; b waits for its own.
    ASSERT_TRUE(WaitUntil([&] { return gates.SawStop("a"); }));
    gates.Open("b");
    ASSERT_TRUE(WaitUntil([&] { return !loader.Loading(); }));
    EXPECT_EQ(shown, (std::vector<Shown>{{"b", true}, {"b", false}}));
    EXPECT_FALSE(gates.SawStop("b"));
    ASSERT_TRUE(WaitUntil([&] { return !loader.Busy(); }));
    EXPECT_EQ(shown.size(), 2u) << "nothing of a arrives later";

    // Superseded with nothing after it: nothing is shown at all.
    shown.clear();
    loader.Start({"c", 0, 100, 100});
    loader.Supersede();
    EXPECT_FALSE(loader.Loading());
    ASSERT_TRUE(WaitUntil([&] { return !loader.Busy(); }));
    EXPECT_TRUE(gates.SawStop("c"));
    EXPECT_TRUE(shown.empty());
}

TEST(PreviewLoader, LoadsThatIgnoreTheStopNeverRunBeyondTheLimit)
{
    Gates gates;
    std::vector<Shown> shown;
    PreviewLoader loader([&](PreviewResult&& r) { shown.push_back({r.path, r.preliminary}); }, gates.Loader());
    const int limit = int(PreviewLoader::kMaxLoadsAtOnce);
    for (int i = 0; i < limit; ++i)
        loader.Start({"deaf" + std::to_string(i), 0, 100, 100});
    loader.Start({"late", 0, 100, 100});
    loader.Start({"latest", 0, 100, 100});
    ASSERT_TRUE(WaitUntil([&] { return gates.Started() == limit; }));
    EXPECT_TRUE(loader.Loading());
    // One slot frees: the newest request takes it, the one before it never runs.
    gates.Open("deaf1");
    gates.Open("latest");
    ASSERT_TRUE(WaitUntil([&] { return !loader.Loading(); }));
    EXPECT_EQ(shown, (std::vector<Shown>{{"latest", true}, {"latest", false}}));
    EXPECT_EQ(gates.Started(), limit + 1);
    gates.Open("deaf0");
    gates.Open("deaf2");
    ASSERT_TRUE(WaitUntil([&] { return !loader.Busy(); }));
    EXPECT_EQ(shown.size(), 2u);
}

TEST(PreviewLoader, ClosingStopsLoadsInFlightAndShowsNothing)
{
    Gates gates;
    int shown = 0;
    {
        PreviewLoader loader([&](PreviewResult&&) { ++shown; }, gates.Loader());
        loader.Start({"a", 0, 100, 100});
        ASSERT_TRUE(WaitUntil([&] { return gates.Started() == 1; }));
    }
    EXPECT_TRUE(gates.SawStop("a"));
    EXPECT_EQ(shown, 0);
}

} // namespace
