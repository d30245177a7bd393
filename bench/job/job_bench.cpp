// Times the resampling job on every picture of a folder at 50 % (or the
// percentage given last):
//   job_bench job <folder> <out-folder> [percent]   the job's own code: Tools,
//                                         Resample with the dialogs answered
//                                         by seams, in the offscreen window
//   job_bench kit <folder> <out-folder> [percent]   the kit's load + Resample + Save
// Prints seconds, the peak resident memory, the memory before the work (for
// the job: with the main window up and its rows in, as the user starts it), the
// size of the largest decoded picture (24 bits) and, for the job, the longest
// time the user-interface thread went without serving its event loop.
// With JOB_BENCH_NO_PROBE set, the decoded size is not measured (0). With
// MORAVEL_SHOT_DIR set, the job also leaves pictures of its windows
// there (resample.png, progress-running.png, progress-finished.png) for the
// documentation.
#include <QApplication>
#include <QPixmap>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "app/MoravelDlg.h"
#include "imagekit/CxImage.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "job/FormatTable.h"
#include "job/ProgressDlg.h"
#include "job/ResampleDlg.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

void Shot(CWnd& wnd, const char* name)
{
    if (const char* dir = std::getenv("MORAVEL_SHOT_DIR"))
        wnd.GetSafeHwnd()->grab().save(QString::fromLocal8Bit(dir) + "/" + name);
}

// The peak resident memory since the last ResetPeak (or the start).
long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Starts the peak afresh from the present resident memory.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// User and system time of the whole process so far, in seconds: steadier
// than the clock on a machine that other work shares.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long CurrentKb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<std::string> Pictures(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The size the job is given, as typed into the size dialog.
std::string g_percent = "50";

double RunKit(const std::string& folder, const std::string& out, const std::vector<std::string>& names)
{
    const double percent = std::atof(g_percent.c_str());
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& name : names) {
        ImageFormat format = GetImageFormat(name);
        CxImage image((folder + "/" + name).c_str(), format);
        image.Resample(long(image.GetWidth() * percent * 0.01), long(image.GetHeight() * percent * 0.01), 0);
        if (!image.Save((out + "/" + name).c_str(), format))
            std::fprintf(stderr, "save failed: %s\n", name.c_str());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double RunJob(const std::string& folder, const std::string& out, const std::vector<std::string>& names,
              double& longestStallMs, long& before)
{
    std::ofstream("moravel.ini", std::ios::binary)
        << "[Path]\r\nStartupPath=" << ToDrivePath(folder) << "\r\n\r\n[MainWindow]\r\nLeftCoordinate=0\r\n"
        << "TopCoordinate=0\r\nWidth=800\r\nHeight=600\r\nInitialState=0\r\n\r\n[ResampleControls]\r\n"
        << "CheckBoxSpecialDir=1\r\nEditPrefix=\r\nCheckBoxUsePrefix=0\r\nEditSpecialDir=" << ToDrivePath(out)
        << "\r\nPromptWhenOverwriting=1\r\n";
    SetMessageBoxHook([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return IDOK;
    });
    double seconds = 0;
    bool shotRunning = false;
    QElapsedTimer clock;
    CMoravelDlg main;
    SetModalHook([&](CDialog& d) {
        if (&d == &main) {
            for (size_t i = 0; i < names.size(); ++i) {
                main.PictureList().InsertItem(int(i), names[i]);
                main.PictureList().SetItemText(int(i), 2, ToDrivePath(folder));
            }
            before = CurrentKb();
            ResetPeak();
            clock.start();
            main.SendCommand(ID_TOOLS_RESAMPLE);
            main.EndDialog(IDCANCEL);
        } else if (auto* r = dynamic_cast<CResampleDlg*>(&d)) {
            r->PressButton(IDC_RADIO_RATIO);
            r->GetDlgItem(IDC_EDIT_PERCENT)->SetWindowText(g_percent);
            Shot(*r, "resample.png");
            r->PressButton(IDOK);
        } else if (auto* p = dynamic_cast<CProgressDlg*>(&d)) {
            // Polls as often as a user would notice; the longest gap between
            // two ticks is how long the window went unserved.
            auto* timer = new QTimer(p->GetSafeHwnd());
            auto* gap = new QElapsedTimer;
            gap->start();
            QObject::connect(timer, &QTimer::timeout, [=, &seconds, &clock, &longestStallMs, &shotRunning, &names] {
                longestStallMs = std::max(longestStallMs, double(gap->restart()));
                if (!p->GetDlgItem(IDOK)->IsWindowEnabled()) {
                    if (!shotRunning && p->Progress().GetPos() * 2 >= int(names.size())) {
                        Shot(*p, "progress-running.png");
                        shotRunning = true;
                        gap->restart();
                    }
                    return;
                }
                timer->stop();
                seconds = clock.nsecsElapsed() / 1e9;
                Shot(*p, "progress-finished.png");
                delete gap;
                p->PressButton(IDOK);
            });
            timer->start(5);
        }
    });
    main.DoModal();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s job|kit <folder> <out-folder> [percent]\n", argv[0]);
        return 2;
    }
    if (argc == 5)
        g_percent = argv[4];
    const std::string mode = argv[1];
    const std::string folder = fs::absolute(argv[2]).string(), out = fs::absolute(argv[3]).string();
    QApplication app(argc, argv);
    res::Install();
    const std::vector<std::string> names = Pictures(folder);

    long before = CurrentKb();
    ResetPeak();
    const double cpuBefore = CpuSeconds();
    double stall = 0;
    double seconds = mode == "job" ? RunJob(folder, out, names, stall, before) : RunKit(folder, out, names);
    const long peak = PeakKb();
    const double cpu = CpuSeconds() - cpuBefore;

    // The largest picture as decoded at 24 bits, for the memory ratio; after
    // the work, so that it does not count in the peak.
    // JOB_BENCH_NO_PROBE skips it where the caller knows the size.
    double decodedMb = 0;
    for (const std::string& name : std::getenv("JOB_BENCH_NO_PROBE") ? std::vector<std::string>{} : names) {
        CxImage probe((folder + "/" + name).c_str(), GetImageFormat(name));
        decodedMb = std::max(decodedMb, probe.GetWidth() * 3.0 * probe.GetHeight() / (1024 * 1024));
    }
    std::printf("%s: %zu pictures %.2f s, cpu %.2f s, peak %.1f MB, before %.1f MB, decoded picture %.1f MB",
                mode.c_str(), names.size(), seconds, cpu, peak / 1024.0, before / 1024.0, decodedMb);
    if (mode == "job")
        std::printf(", longest UI stall %.0f ms", stall);
    std::printf("\n");
    return 0;
}
