// The resampling job's picture work from the command line, for timing:
//   kit_resize <in> <in-format> <percent> <out> <out-format>
// Formats are the kit's codes (0 BMP, 2 JPEG, 3 PNG, ...). With
// KIT_RESIZE_TIMES set, prints the load, resample and save times.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "imagekit/CxImage.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s in in-format percent out out-format\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const double percent = std::atof(argv[3]);
    const auto t0 = Clock::now();
    CxImage image(argv[1], ImageFormat(std::atoi(argv[2])));
    if (!image.IsValid()) {
        std::fprintf(stderr, "load failed: %s\n", image.GetLastError());
        return 1;
    }
    const auto t1 = Clock::now();
    // The job's arithmetic: size times percentage times 0.01, cut toward zero.
    const long w = long(image.GetWidth() * percent * 0.01);
    const long h = long(image.GetHeight() * percent * 0.01);
    image.Resample(w, h, 0);
    const auto t2 = Clock::now();
    if (!image.Save(argv[4], ImageFormat(std::atoi(argv[5])))) {
        std::fprintf(stderr, "save failed: %s\n", image.GetLastError());
        return 1;
    }
    const auto t3 = Clock::now();
    if (std::getenv("KIT_RESIZE_TIMES"))
        std::printf("load %.1f ms  resample %.1f ms  save %.1f ms\n", ms(t0, t1), ms(t1, t2), ms(t2, t3));
    return 0;
}
