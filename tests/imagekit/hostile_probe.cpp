// Loads one picture file in a process of its own, so that the hostile-input
// suite can read what that load cost (peak resident memory, time) from the
// outside, untouched by anything else the suite did. Also used by hand to
// measure a Release build under /usr/bin/time -v.
//
//   imagekit_hostile_probe none                       starts and ends: the baseline
//   imagekit_hostile_probe plain <format> <path>      CxImage(path, format)
//   imagekit_hostile_probe resized <format> <path>    LoadResized to half the size
//
// <format> is the kit's format code. Exit status: 0 loaded, 1 refused with a
// message, 2 refused without one, 3 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imagekit/CxImage.h"

namespace {

int Report(const CxImage& image)
{
    if (image.IsValid()) {
        std::printf("loaded %ux%u\n", unsigned(image.GetWidth()), unsigned(image.GetHeight()));
        return 0;
    }
    std::printf("refused: %s\n", image.GetLastError());
    return image.GetLastError()[0] ? 1 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "none") == 0)
        return 0;
    if (argc != 4 || (std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "resized") != 0))
        return 3;
    const auto format = ImageFormat(std::strtoul(argv[2], nullptr, 10));
    if (std::strcmp(argv[1], "plain") == 0) {
        CxImage image(argv[3], format);
        return Report(image);
    }
    CxImage image;
    image.LoadResized(argv[3], format, [](std::uint32_t w, std::uint32_t h) {
        return CxImage::NewSize{std::int32_t((w + 1) / 2), std::int32_t((h + 1) / 2)};
    });
    return Report(image);
}
