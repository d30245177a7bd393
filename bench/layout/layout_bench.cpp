// Placing the main window's pane tree, as on every size change of the window.
// Reports the time per placement and the heap allocations per placement.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include "layout/LayoutMgr.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

// Counts every allocation of the process, so that the figure shows whatever
// a placement asks of the heap.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// GCC cannot see that these pair with the replacement above, which uses malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

class FakeControl : public LayoutControl
{
public:
    FakeControl(int cx, int cy) : m_size{cx, cy} {}
    bool LayoutExists() const override { return true; }
    LaySize LayoutOuterSize() const override { return m_size; }
    void LayoutMoveTo(const LayRect& rect) override
    {
        m_size = {rect.right - rect.left, rect.bottom - rect.top};
        benchmark::DoNotOptimize(m_size);
    }

private:
    LaySize m_size;
};

class FakeHost : public LayoutHost
{
public:
    LayoutControl* LayoutFindControl(int nId) override
    {
        auto it = m_controls.find(nId);
        return it == m_controls.end() ? nullptr : it->second;
    }
    LayRect LayoutClientRect() const override { return {0, 0, 800, 600}; }

    std::map<int, FakeControl*> m_controls;
};

// The main window's controls at the sizes the main window's dialog template gives them, and its tree.
struct MainWindow
{
    FakeControl browser{255, 315}, pictures{318, 152}, add{64, 26}, del{64, 26};
    FakeControl preview{418, 157}, status{600, 20};
    FakeHost host;
    CLayoutMgr mgr{&host};

    MainWindow()
    {
        host.m_controls = {{1001, &browser}, {1002, &pictures}, {1003, &add},
                           {1004, &del},     {1006, &preview},  {132, &status}};
        auto buttons = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
        buttons->AddItem(nullptr, 0, 0, 0, 0, 0);
        buttons->AddItem(1003, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        buttons->AddItem(1004, LAY_FIXED_WIDTH | LAY_FIXED_HEIGHT, 0, 0, 0, 0);
        buttons->AddItem(nullptr, 0, 0, 0, 0, 0);
        auto pictureRow = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
        pictureRow->AddPane(buttons, LAY_FIXED_WIDTH, 0);
        pictureRow->AddItem(1002, 0, 0, 0, 200, 50);
        auto rightColumn = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
        rightColumn->AddPane(pictureRow, 0, 0);
        rightColumn->AddItem(1006, LAY_PERCENT_HEIGHT, 0, 65, 0, 0);
        auto body = std::make_unique<CLayoutPane>(&mgr, LAY_HORIZONTAL, 5, 0);
        body->AddItem(1001, LAY_PERCENT_WIDTH, 35, 0, 200, 200);
        body->AddPane(rightColumn, 0, 0);
        auto pRoot = std::make_unique<CLayoutPane>(&mgr, LAY_VERTICAL, 5, 0);
        pRoot->AddPane(body, 0, 0);
        pRoot->AddItem(132, LAY_PERCENT_WIDTH | LAY_FIXED_HEIGHT, 100, 0, 200, 200);
        mgr.SetRoot(std::move(pRoot));
    }
};

// 10,000 placements per iteration, at sizes from the minimum up to a large
// window, so that every pass (held children included) is exercised.
void BM_MainWindowPlacements(benchmark::State& state)
{
    constexpr int kPlacements = 10000;
    const long long beforeBuild = g_allocations.load(std::memory_order_relaxed);
    MainWindow window;
    // Building the tree allocates; a count of 0 here would mean the counter is dead.
    state.counters["allocs_building_tree"] =
        static_cast<double>(g_allocations.load(std::memory_order_relaxed) - beforeBuild);
    CLayoutPane* pRoot = window.mgr.GetRoot();
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        for (int i = 0; i < kPlacements; ++i) {
            LayRect rect{5, 5, 5 + 474 + (i * 7) % 1500, 5 + 225 + (i * 3) % 900};
            pRoot->Place(rect);
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    const double placements = static_cast<double>(state.iterations()) * kPlacements;
    state.counters["time_per_placement"] =
        benchmark::Counter(placements, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_placement"] = static_cast<double>(allocations) / placements;
    state.SetItemsProcessed(static_cast<int64_t>(placements));
}
BENCHMARK(BM_MainWindowPlacements)->Unit(benchmark::kMillisecond);

}  // namespace
