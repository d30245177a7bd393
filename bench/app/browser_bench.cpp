// The main window with big folders and big pictures, on Qt's offscreen
// platform:
// - opening a folder of 100,000 pictures and 10,000 subfolders by a double
//   click, with the page cache warm and cold (dropped before the click):
//   the time until the rows are in the list and painted, and the time
//   until every picture row shows its size. Each is run several times,
//   interleaved with the others, and reported by its minimum and median;
// - filling the folder browser for that folder (warm cache), listing,
//   sorting and inserting included, with one layout and paint of the list;
//   the folder search alone, and the rows inserted at once against one by
//   one, for comparison;
// - the preview of a 6000 x 4000 picture: the first paint after loading
//   (the reduced copy is made) and the paints after it (the copy is reused),
//   and, for comparison, stretching the whole picture into the frame on
//   every paint.
//
// Names mix upper-case, lower-case and mixed-case spellings, so that the
// byte order of the listing differs from the browser's order.
//
// Cold runs need the right to drop the page cache (root); without it they
// are skipped with a message.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/MoravelDlg.h"
#include "app/PreviewPlacement.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "imagekit/PixelBuffer.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;

namespace {

constexpr int kPictures = 100000;
constexpr int kFolders = 10000;

// The folders and the picture, made once per run and removed at exit.
struct Machine {
    testsupport::TempDir dir;
    std::string root = dir.Path();
    Machine()
    {
        std::string big = root + "/big";
        mkdir(big.c_str(), 0755);
        char name[64];
        for (int i = 0; i < kFolders; ++i) {
            std::snprintf(name, sizeof name, i % 2 ? "/Album %05d" : "/album_%05d", (i * 7919) % kFolders);
            mkdir((big + name).c_str(), 0755);
        }
        for (int i = 0; i < kPictures; ++i) {
            const int n = (i * 7919) % kPictures;
            switch (i % 3) {
            case 0: std::snprintf(name, sizeof name, "/IMG_%06d.JPG", n); break;
            case 1: std::snprintf(name, sizeof name, "/img_%06d.png", n); break;
            default: std::snprintf(name, sizeof name, "/Scan-%06d.Tif", n); break;
            }
            std::ofstream(big + name) << "12345";
        }
        mkdir((root + "/pic").c_str(), 0755);
        QImage photo(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x)
                row[x] = qRgb(x % 256, y % 256, (x + y) % 256);
        }
        photo.save(QString::fromStdString(root + "/pic/photo.jpg"), "JPEG", 90);
    }
};

Machine& TheMachine()
{
    static Machine m;
    return m;
}

// Runs the main window in `folder` of drive D: and calls `body` in its loop.
void RunWindow(const char* folder, const std::function<void(CMoravelDlg&)>& body, bool withMachine = true)
{
    if (withMachine)
        SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', TheMachine().root, DriveType::Fixed, {}}});
    else
        SetDriveTable({{'C', "/", DriveType::Fixed, {}}});
    std::ofstream("moravel.ini", std::ios::binary)
        << "[Path]\r\nStartupPath=" << folder
        << "\r\n[MainWindow]\r\nLeftCoordinate=0\r\nTopCoordinate=0\r\nWidth=900\r\nHeight=600\r\n";
    CMoravelDlg dlg;
    SetModalHook([&](CDialog& d) {
        if (&d != &dlg)
            return;
        QApplication::processEvents();
        body(dlg);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    SetModalHook({});
}

double Seconds(const std::function<void()>& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes back dirty pages and drops the page, dentry and inode caches, as
// `sync; echo 3 > /proc/sys/vm/drop_caches` does.
bool DropCaches()
{
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return bool(drop);
}

// Processor time of the calling thread.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum class Cache { Warm, Cold };
enum class Until { RowsShown, SizesShown };

// Double-clicks the folder of 100,000 pictures from the root of D: and
// times it until the rows are painted, or until every size is in its row.
void OpenBigFolder(benchmark::State& state, Cache cache, Until until)
{
    std::vector<FindEntry> entries;
    RunWindow("D:", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        for (auto _ : state) {
            // Back at the root of D:, every earlier size read ended.
            d.OpenFolder("D:");
            while (d.BrowserSizesPending())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QApplication::processEvents();
            if (cache == Cache::Cold) {
                if (!DropCaches()) {
                    state.SkipWithError("cannot drop the page cache (not root?)");
                    break;
                }
            } else {
                // Whatever ran before, the folder and its files' status are read once.
                FindFiles("D:\\big\\*.*", entries);
            }
            int row = 0;
            while (row < list.GetItemCount() && list.GetItemText(row, 0) != "big")
                ++row;
            list.SetSelectionMark(row);
            Event click;
            click.kind = EventKind::Notify;
            click.id = IDC_LIST_BROWSER;
            click.code = NM_DBLCLK;
            const double cpuBefore = ThreadCpuSeconds();
            double longestTurn = 0;
            state.SetIterationTime(Seconds([&] {
                d.SendEvent(click);
                QApplication::processEvents();   // one layout and paint of the list
                if (until == Until::SizesShown) {
                    // Each turn of the loop that took a batch: how long
                    // the window's thread worked on it.
                    while (d.BrowserSizesPending()) {
                        const double turn = ThreadCpuSeconds();
                        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                        longestTurn = std::max(longestTurn, ThreadCpuSeconds() - turn);
                    }
                    QApplication::processEvents();
                }
            }));
            // The window's own thread: how long it was kept from the user,
            // in all and at most at one time while the sizes came.
            state.counters["ui_cpu_ms"] = (ThreadCpuSeconds() - cpuBefore) * 1000;
            if (until == Until::SizesShown)
                state.counters["ui_longest_batch_ms"] = longestTurn * 1000;
            if (list.GetItemCount() != kFolders + kPictures + 2 + 1) {
                state.SkipWithError("the folder did not open");
                break;
            }
        }
        // The last picture's size, once all have arrived.
        if (until == Until::SizesShown && list.GetItemText(list.GetItemCount() - 3, 1) != "     0KB")
            state.SkipWithError("a size is missing");
    });
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_OpenFolderWarmRows(benchmark::State& s) { OpenBigFolder(s, Cache::Warm, Until::RowsShown); }
void BM_OpenFolderWarmSizes(benchmark::State& s) { OpenBigFolder(s, Cache::Warm, Until::SizesShown); }
void BM_OpenFolderColdRows(benchmark::State& s) { OpenBigFolder(s, Cache::Cold, Until::RowsShown); }
void BM_OpenFolderColdSizes(benchmark::State& s) { OpenBigFolder(s, Cache::Cold, Until::SizesShown); }
// One run each time; the runs of the four are shuffled together (see main).
#define OPEN_FOLDER_BENCHMARK(fn)                                                                          \
    BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)         \
        ->ComputeStatistics("min", Min)->ReportAggregatesOnly(true)
OPEN_FOLDER_BENCHMARK(BM_OpenFolderWarmRows);
OPEN_FOLDER_BENCHMARK(BM_OpenFolderWarmSizes);
OPEN_FOLDER_BENCHMARK(BM_OpenFolderColdRows);
OPEN_FOLDER_BENCHMARK(BM_OpenFolderColdSizes);

void BM_FillBrowserList(benchmark::State& state)
{
    int rows = 0;
    RunWindow("D:\\big", [&](CMoravelDlg& d) {
        for (auto _ : state) {
            state.SetIterationTime(Seconds([&] {
                d.FillBrowserList();
                QApplication::processEvents();   // one layout and paint of the list
            }));
        }
        rows = d.BrowserList().GetItemCount();
    });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FillBrowserList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The browser's rows for that folder put into the list at once, and one
// by one at the end of the list (the cheapest row-by-row order), with one
// layout and paint afterwards.
void InsertRows(benchmark::State& state, bool bulk)
{
    std::vector<CListCtrl::Row> rows;
    char name[64];
    for (int i = 0; i < kFolders + kPictures; ++i) {
        std::snprintf(name, sizeof name, i < kFolders ? "Album %05d" : "IMG_%06d.JPG", i);
        rows.push_back(i < kFolders ? CListCtrl::Row{{name}, 1} : CListCtrl::Row{{name, "     0KB"}, 0});
    }
    RunWindow("C:\\nowhere", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        for (auto _ : state) {
            list.DeleteAllItems();
            state.SetIterationTime(Seconds([&] {
                if (bulk) {
                    list.InsertItems(0, rows);
                } else {
                    for (const CListCtrl::Row& r : rows) {
                        int at = list.InsertItem(list.GetItemCount(), r.texts[0], r.image);
                        if (r.texts.size() > 1)
                            list.SetItemText(at, 1, r.texts[1]);
                    }
                }
                QApplication::processEvents();
            }));
        }
    }, false);
}
void BM_InsertRowsAtOnce(benchmark::State& state) { InsertRows(state, true); }
void BM_InsertRowsOneByOne(benchmark::State& state) { InsertRows(state, false); }
BENCHMARK(BM_InsertRowsAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRowsOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FindFilesAlone(benchmark::State& state)
{
    TheMachine();
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', TheMachine().root, DriveType::Fixed, {}}});
    std::vector<FindEntry> entries;
    for (auto _ : state)
        FindFiles("D:\\big\\*.*", entries);
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_FindFilesAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Shows the picture in the window and times paints of the whole client area.
void PreviewPaints(benchmark::State& state, bool first)
{
    RunWindow("D:\\pic", [&](CMoravelDlg& d) {
        CListCtrl& list = d.BrowserList();
        list.SetSelectionMark(1);   // "..", then photo.jpg
        Event click;
        click.kind = EventKind::Notify;
        click.id = IDC_LIST_BROWSER;
        click.code = NM_CLICK;
        d.SendEvent(click);
        while (d.PreviewLoading())
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (!d.Preview()) {
            state.SkipWithError("the picture did not load");
            return;
        }
        QWidget* client = d.ClientWidget();
        client->repaint();
        for (auto _ : state) {
            if (first) {
                // A new size each time, as when the window is resized.
                d.MoveWindow(0, 0, 900 + int(state.iterations() % 2) * 40, 600);
                QApplication::processEvents();
            }
            state.SetIterationTime(Seconds([&] { client->repaint(); }));
        }
    });
}
void BM_PreviewFirstPaintAtNewSize(benchmark::State& state) { PreviewPaints(state, true); }
void BM_PreviewRepaint(benchmark::State& state) { PreviewPaints(state, false); }
BENCHMARK(BM_PreviewFirstPaintAtNewSize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_PreviewRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// What every paint would cost without the reduced copy: the whole picture
// stretched into the frame's rectangle of a 900 x 600 window.
void BM_PreviewDraw2EveryPaint(benchmark::State& state)
{
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', TheMachine().root, DriveType::Fixed, {}}});
    CxImage image("D:\\pic\\photo.jpg", CXIMAGE_FORMAT_JPG);
    // The frame of a 900 x 600 window is about 620 x 270 pixels.
    const CRect dest = PlacePreview(CRect(0, 0, 620, 270), image.GetWidth(), image.GetHeight());
    CPixelBuffer target;
    target.Create(dest.Width(), dest.Height());
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Draw2(&target, 0, 0, dest.Width(), dest.Height()));
}
BENCHMARK(BM_PreviewDraw2EveryPaint)->Unit(benchmark::kMillisecond)->Iterations(30);

// Loading the picture: read and decode, once per click.
void BM_PreviewLoad(benchmark::State& state)
{
    TheMachine();
    SetDriveTable({{'C', "/", DriveType::Fixed, {}}, {'D', TheMachine().root, DriveType::Fixed, {}}});
    for (auto _ : state) {
        CxImage image("D:\\pic\\photo.jpg", CXIMAGE_FORMAT_JPG);
        benchmark::DoNotOptimize(image.IsValid());
    }
}
BENCHMARK(BM_PreviewLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    res::Install();
    // The settings file goes in a folder of its own.
    testsupport::TempDir work;
    work.MakeCurrent();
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
