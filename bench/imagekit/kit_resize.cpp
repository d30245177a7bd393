// The resampling job's picture work from the command line, for timing:
//   kit_resize [--plain | --decode] <in> <in-format> <percent> <out> <out-format>
//   kit_resize --batch <percent> <out-dir> <in.jpg>...
// Formats are the kit's codes (0 BMP, 2 JPEG, 3 PNG, 5 TIFF, ...).
//   default   LoadResized (decoding and shrinking overlap), then Save
//   --plain   load, Resample, Save, one after the other
//   --decode  the reader alone, its rows thrown away: the floor for the others
//   --batch   the default for each JPEG given, saved under <out-dir>, as the
//             job does with a list of pictures
// With KIT_RESIZE_TIMES set, prints the times of the steps.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/internal/codec.h"
#include "imagekit/internal/file_bytes.h"
#include "imagekit/internal/limits.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The job's arithmetic: size times percentage times 0.01, cut toward zero.
NewSize Percent(std::uint32_t w, std::uint32_t h, double percent)
{
    return ComputeNewSize(SizeRule::Percentage(percent), w, h);
}

// Takes every row into one small ring and drops it.
class DropRows final : public kit::RowSink {
public:
    bool Begin(std::uint32_t width, std::uint32_t, std::uint16_t bpp, bool alpha) override
    {
        m_stride = kit::Picture::StrideFor(width, bpp);
        m_rows.resize(m_stride * kMaxReservedRows);
        m_alpha.resize(alpha ? std::size_t(width) * kMaxReservedRows : 0);
        m_width = alpha ? width : 0;
        return true;
    }
    void Reserve(unsigned count, std::uint8_t** rows, std::uint8_t** alphaRows) override
    {
        for (unsigned i = 0; i < count; ++i) {
            rows[i] = m_rows.data() + m_stride * i;
            alphaRows[i] = m_width ? m_alpha.data() + std::size_t(m_width) * i : nullptr;
        }
    }
    void Deliver(std::uint32_t) override {}

private:
    std::size_t m_stride = 0;
    std::uint32_t m_width = 0;
    std::vector<std::uint8_t> m_rows, m_alpha;
};

int DecodeOnly(const char* path, ImageFormat format)
{
    const kit::Codec* codec = kit::FindCodec(format);
    kit::ByteBuffer data;
    if (!codec || !codec->decodeRows || !kit::ReadPictureFile(path, data, kit::kMaxFileBytes)) {
        std::fprintf(stderr, "cannot read %s as a streaming format\n", path);
        return 1;
    }
    DropRows sink;
    kit::Picture picture;
    std::string error;
    if (!codec->decodeRows(data, picture, error, &sink)) {
        std::fprintf(stderr, "decode failed: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int One(bool plain, const char* in, ImageFormat inFormat, double percent, const char* out, ImageFormat outFormat)
{
    const auto t0 = Clock::now();
    CxImage image;
    if (plain) {
        CxImage loaded(in, inFormat);
        if (loaded.IsValid()) {
            const NewSize size = Percent(loaded.GetWidth(), loaded.GetHeight(), percent);
            const auto t1 = Clock::now();
            loaded.Resample(size.width, size.height, 0);
            const auto t2 = Clock::now();
            if (std::getenv("KIT_RESIZE_TIMES"))
                std::printf("load %.1f ms  resample %.1f ms  ", Ms(t0, t1), Ms(t1, t2));
            if (!loaded.Save(out, outFormat)) {
                std::fprintf(stderr, "save failed: %s\n", loaded.GetLastError());
                return 1;
            }
            if (std::getenv("KIT_RESIZE_TIMES"))
                std::printf("save %.1f ms\n", Ms(t2, Clock::now()));
            return 0;
        }
        std::fprintf(stderr, "load failed: %s\n", loaded.GetLastError());
        return 1;
    }
    if (!image.LoadResized(in, inFormat, SizeRule::Percentage(percent))) {
        std::fprintf(stderr, "load failed: %s\n", image.GetLastError());
        return 1;
    }
    const auto t1 = Clock::now();
    if (!image.Save(out, outFormat)) {
        std::fprintf(stderr, "save failed: %s\n", image.GetLastError());
        return 1;
    }
    if (std::getenv("KIT_RESIZE_TIMES"))
        std::printf("load at the new size %.1f ms  save %.1f ms\n", Ms(t0, t1), Ms(t1, Clock::now()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: %s [--plain|--decode] in in-format percent out out-format\n"
                        "       %s --batch percent out-dir in.jpg...\n";
    if (argc >= 4 && std::strcmp(argv[1], "--batch") == 0) {
        const double percent = std::atof(argv[2]);
        for (int i = 4; i < argc; ++i) {
            std::string name = argv[i];
            name = name.substr(name.find_last_of('/') + 1);
            const std::string out = std::string(argv[3]) + "/" + name;
            if (One(false, argv[i], CXIMAGE_FORMAT_JPG, percent, out.c_str(), CXIMAGE_FORMAT_JPG) != 0)
                return 1;
        }
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--decode") == 0)
        return DecodeOnly(argv[2], ImageFormat(std::atoi(argv[3])));
    const bool plain = argc == 7 && std::strcmp(argv[1], "--plain") == 0;
    char** a = argv + (plain ? 1 : 0);
    if (argc - (plain ? 1 : 0) != 6) {
        std::fprintf(stderr, usage, argv[0], argv[0]);
        return 2;
    }
    return One(plain, a[1], ImageFormat(std::atoi(a[2])), std::atof(a[3]), a[4], ImageFormat(std::atoi(a[5])));
}
