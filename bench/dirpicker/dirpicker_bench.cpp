// Opening a folder of 100,000 subfolders in the directory picker: the time
// the window is busy from the expand request until the children are in the
// tree (listing, shaping, sorting and inserting), on Qt's offscreen
// platform. The window must not freeze for more than a second.
//
// Names mix upper-case, lower-case and mixed-case spellings, so that the
// byte order of the listing differs from the tree's sort order.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dirpicker/DirPickerDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {

constexpr int kFolders = 100000;

// The folder tree, made once per run and removed at exit.
struct BigFolder {
    testsupport::TempDir dir;
    std::string root = dir.Path();
    BigFolder()
    {
        std::string big = root + "/big";
        mkdir(big.c_str(), 0755);
        char name[64];
        for (int i = 0; i < kFolders; ++i) {
            switch (i % 3) {
            case 0: std::snprintf(name, sizeof name, "/ALBUM_%06d", i); break;
            case 1: std::snprintf(name, sizeof name, "/photos %06d", i); break;
            default: std::snprintf(name, sizeof name, "/Scans-%06d", i); break;
            }
            mkdir((big + name).c_str(), 0755);
        }
    }
};

// Processor time of the calling thread.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_ExpandHugeFolder(benchmark::State& state)
{
    static BigFolder folder;
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', folder.root, DriveType::Fixed, {}}});
    size_t children = 0;
    for (auto _ : state) {
        CDirPickerDlg picker;
        picker.SetPath("D:\\");
        double seconds = 0;
        SetModalHook([&](CDialog& d) {
            CTreeCtrl& tree = picker.TreeCtrl();
            HTREEITEM drive = tree.GetSelectedItem();
            HTREEITEM big = tree.GetChildItem(drive);
            auto start = std::chrono::steady_clock::now();
            tree.Expand(big, TVE_EXPAND);
            // Let the view lay out and paint the opened folder once.
            QApplication::processEvents();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            children = 0;
            for (HTREEITEM c = tree.GetChildItem(big); c; c = tree.GetNextSiblingItem(c))
                ++children;
            d.EndDialog(IDCANCEL);
        });
        picker.DoModal();
        state.SetIterationTime(seconds);
    }
    SetModalHook({});
    state.counters["children"] = double(children);
}
// The listing alone (the platform's folder search), for comparison.
void BM_ListHugeFolder(benchmark::State& state)
{
    static BigFolder folder;
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', folder.root, DriveType::Fixed, {}}});
    std::vector<FindEntry> entries;
    for (auto _ : state)
        FindFiles("D:\\big\\*.*", entries);
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_ListHugeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_ExpandHugeFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the picker at the last of 100,000 siblings in the tree's order:
// from DoModal until the dialog is up with that folder selected (the walk
// to the starting path lists the siblings and steps through them). One run
// each time, shuffled with the runs of the others (see main), reported by
// the minimum and the median.
void BM_OpenAtDeepestSibling(benchmark::State& state)
{
    static BigFolder folder;
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', folder.root, DriveType::Fixed, {}}});
    std::string selected;
    for (auto _ : state) {
        CDirPickerDlg picker;
        picker.SetPath("D:\\big\\Scans-099998");
        double seconds = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = ThreadCpuSeconds();
        SetModalHook([&](CDialog& d) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The window's own thread: how long it was kept from the user.
            state.counters["ui_cpu_ms"] = (ThreadCpuSeconds() - cpuBefore) * 1000;
            CTreeCtrl& tree = picker.TreeCtrl();
            selected = tree.GetItemText(tree.GetSelectedItem());
            d.EndDialog(IDCANCEL);
        });
        picker.DoModal();
        state.SetIterationTime(seconds);
    }
    SetModalHook({});
    if (selected != "Scans-099998")
        state.SkipWithError(("walk ended at " + selected).c_str());
}
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
BENCHMARK(BM_OpenAtDeepestSibling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(7)->ComputeStatistics("min", Min)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    res::Install();
    // Repeated runs of different benchmarks are shuffled together, so that
    // a slower spell of a shared machine does not fall on one of them alone.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
