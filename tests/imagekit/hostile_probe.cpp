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
// ("loaded WxH" or "refused: <message>"), the last one "peak <KiB>", the
// process's own high-water mark of resident memory. The parent cannot take
// that from the kernel's rusage: on Linux a child's maxrss starts from the
// parent's size at the time it was spawned. Exit status: 0 loaded, 1 refused
// with a message, 2 refused without one, 3 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagekit/CxImage.h"

namespace {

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
    std::printf("peak %ld\n", PeakKiB());
    return status;
}

} // namespace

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
