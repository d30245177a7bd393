// Loads one picture file in a process of its own, so that the hostile-input
// suite can read what that load cost (peak resident memory, time) from the
// outside, untouched by anything else the suite did. Also used by hand to
// measure a Release build under /usr/bin/time -v.
//
//   imagekit_hostile_probe none                       starts and ends: the baseline
//   imagekit_hostile_probe plain <format> <path>      CxImage(path, format)
//   imagekit_hostile_probe resized <format> <path>    LoadResized to half the size
//
// <format> is the kit's format code. The first line says what the load did
// ("loaded WxH" or "refused: <message>"), then "threads <most> of <pool>":
// the most threads the load had running at once besides the probe's own,
// and the pool the program would run on (kit::AffinityThreads()); the last
// line "peak <KiB>", the process's own high-water mark of resident memory. The parent cannot take
// that from the kernel's rusage: on Linux a child's maxrss starts from the
// parent's size at the time it was spawned. Exit status: 0 loaded, 1 refused
// with a message, 2 refused without one, 3 bad usage.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

#include "imagekit/CodecThreads.h"
#include "imagekit/CxImage.h"

namespace {

// Threads counted as they start and end: the probe's own pthread_create
// below stands in front of the C library's (and a sanitizer's) for every
// library the process loads, so no thread of a codec goes uncounted, however
// briefly it lives.
std::atomic<int> g_running{0};
std::atomic<int> g_most{0};

struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
};

struct RunningThread {
    RunningThread()
    {
        const int now = ++g_running;
        int most = g_most.load();
        while (now > most && !g_most.compare_exchange_weak(most, now)) {
        }
    }
    ~RunningThread() { --g_running; }
};

void* CountedStart(void* p)
{
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    // Ends with the thread, pthread_exit included.
    thread_local RunningThread counted;
    (void)counted;
    return start.routine(start.arg);
}

// VmHWM of /proc/self/status, in KiB, or -1.
long PeakKiB()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    std::fclose(f);
    return peak;
}

int Report(const CxImage& image)
{
    int status;
    if (image.IsValid()) {
        std::printf("loaded %ux%u\n", unsigned(image.GetWidth()), unsigned(image.GetHeight()));
        status = 0;
    } else {
        std::printf("refused: %s\n", image.GetLastError());
        status = image.GetLastError()[0] ? 1 : 2;
    }
    std::printf("threads %d of %d\n", g_most.load(), kit::AffinityThreads());
    std::printf("peak %ld\n", PeakKiB());
    return status;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    auto* start = new ThreadStart{routine, arg};
    const int result = next(thread, attr, CountedStart, start);
    if (result != 0)
        delete start;
    return result;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "none") == 0) {
        std::printf("peak %ld\n", PeakKiB());
        return 0;
    }
    if (argc != 4 || (std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "resized") != 0))
        return 3;
    const auto format = ImageFormat(std::strtoul(argv[2], nullptr, 10));
    if (std::strcmp(argv[1], "plain") == 0) {
        CxImage image(argv[3], format);
        return Report(image);
    }
    CxImage image;
    image.LoadResized(argv[3], format, SizeRule::Percentage(50));
    return Report(image);
}
