// The preview's load from the command line, for timing and profiling:
//   preview_load <in> <in-format> <frame-width> <frame-height> [rounds]
// Runs CxImage::LoadToFit on a thread of its own, as the window's preview
// loader does (not a worker of the job's pool), and prints each round's
// time and the size of the picture made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "imagekit/CxImage.h"

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s in in-format frame-width frame-height [rounds]\n", argv[0]);
        return 2;
    }
    const ImageFormat format = ImageFormat(std::atoi(argv[2]));
    const int fw = std::atoi(argv[3]), fh = std::atoi(argv[4]);
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 1;
    int status = 0;
    for (int i = 0; i < rounds && status == 0; ++i) {
        std::thread([&] {
            const auto t0 = std::chrono::steady_clock::now();
            CxImage image;
            NewSize own;
            if (!image.LoadToFit(argv[1], format, fw, fh, &own)) {
                std::fprintf(stderr, "load failed: %s\n", image.GetLastError());
                status = 1;
                return;
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%.1f ms  %ux%u of %dx%d\n", ms, image.GetWidth(), image.GetHeight(), own.width, own.height);
        }).join();
    }
    return status;
}
