// Small files that declare far more than they hold (the largest picture,
// a size the coded stream does not have, a metafile that paints its canvas
// over and over, a grid of thousands of tiles): each must load or be
// refused quickly, without memory for pixels its data cannot supply and
// without more threads than the program's pool, through the plain load and
// LoadResized alike. Every load runs in a process of its own
// (imagekit_hostile_probe), which reports its peak resident memory and the
// most threads it ran at once; the memory is set against the peak of a probe
// that loads nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imagekit/ImageFormat.h"
#include "kit_test_support.h"

extern char** environ;

namespace {

// What one probe run said and cost.
struct ProbeRun {
    bool exited = false;   // false: it crashed or could not start
    int status = -1;       // 0 loaded, 1 refused with a message
    std::string outcome;   // "loaded WxH" or "refused: <message>"
    long peakKiB = -1;
    int threads = -1;      // the most the load ran at once
    int pool = 0;          // the threads the program's pool would have
    double cpuSeconds = 0;   // the processor time it took, all its threads together
};

// The environment for a probe: the sanitizers' quarantine holds freed
// blocks (256 MiB of them by default) resident to catch their later use,
// which would count as the load's own memory; the probe keeps a little.
std::vector<std::string> ProbeEnvironment()
{
    constexpr const char* kQuarantine = "quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
    std::vector<std::string> env;
    bool asan = false;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += std::string(entry.size() > 13 ? ":" : "") + kQuarantine;
            asan = true;
        }
        env.push_back(std::move(entry));
    }
    if (!asan)
        env.push_back(std::string("ASAN_OPTIONS=") + kQuarantine);
    return env;
}

ProbeRun RunProbe(std::vector<std::string> args)
{
    ProbeRun run;
    std::vector<std::string> env = ProbeEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string probe = MORAVEL_HOSTILE_PROBE;
    std::vector<char*> argv{probe.data()};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    if (spawned == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            output.append(buf, std::size_t(n > 0 ? n : 0));
    }
    close(out[0]);
    if (spawned != 0)
        return run;

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    const std::size_t peak = output.rfind("peak ");
    if (peak != std::string::npos) {
        run.peakKiB = std::atol(output.c_str() + peak + 5);
        output.erase(peak);
    }
    const std::size_t threads = output.rfind("threads ");
    if (threads != std::string::npos) {
        if (std::sscanf(output.c_str() + threads, "threads %d of %d", &run.threads, &run.pool) != 2)
            run.threads = -1;
        output.erase(threads);
    }
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    run.outcome = output;
    return run;
}

long BaselineKiB()
{
    const ProbeRun none = RunProbe({"none"});
    EXPECT_TRUE(none.exited && none.status == 0 && none.peakKiB > 0) << "the probe does not start";
    return none.peakKiB;
}

// What a load may cost beyond the baseline: a file that holds no real
// picture, and one that holds a large one (within the 256 MiB any of these
// files may cost). And a hang guard on the processor time a load takes, so
// that a busy machine does not count (the loads themselves take
// milliseconds), generous enough for the sanitizers; a real picture of
// megapixels decoded under the sanitizers gets more.
constexpr long kMaxLoadKiB = 64 * 1024;
constexpr long kMaxPictureLoadKiB = 256 * 1024;
constexpr double kMaxSeconds = 5;
constexpr double kMaxPictureSeconds = 60;

struct HostileFile {
    const char* name;
    ImageFormat format;
    const char* outcome;   // of the plain load
    long maxKiB = kMaxLoadKiB;
    double maxSeconds = kMaxSeconds;
};

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

// The file's name and the reader's code: one file may be read by two.
struct HostileParamName {
    std::string operator()(const ::testing::TestParamInfo<HostileFile>& info) const
    {
        std::string n = std::string(info.param.name) + "_" + std::to_string(info.param.format);
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    }
};

TEST_P(HostileFiles, LoadOrFailQuicklyInLittleMemory)
{
    const HostileFile& f = GetParam();
    const std::string path = kittest::DataPath(std::string("hostile/") + f.name);
    const long baseline = BaselineKiB();
    ProbeRun runs[2];
    const char* modes[2] = {"plain", "resized"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(modes[i]);
        runs[i] = RunProbe({modes[i], std::to_string(f.format), path});
        ASSERT_TRUE(runs[i].exited) << "the load crashed";
        EXPECT_TRUE(runs[i].status == 0 || runs[i].status == 1) << runs[i].outcome;
        ASSERT_GT(runs[i].peakKiB, 0) << "no peak reported";
        EXPECT_LT(runs[i].peakKiB - baseline, f.maxKiB) << runs[i].outcome;
        EXPECT_LT(runs[i].cpuSeconds, f.maxSeconds) << runs[i].outcome;
        ASSERT_GE(runs[i].threads, 0) << "no thread count reported";
        EXPECT_LE(runs[i].threads, runs[i].pool) << runs[i].outcome;
    }
    EXPECT_EQ(runs[0].outcome, f.outcome);
    // Both paths end alike: refused with the same message, or both loaded.
    EXPECT_EQ(runs[0].status, runs[1].status);
    if (runs[0].status == 1) {
        EXPECT_EQ(runs[0].outcome, runs[1].outcome);
    }
}

constexpr const char* kTooShort = "refused: TIFF: the file is too short for its picture";

// Each declares 16384 x 16384 pixels, the kit's largest picture.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    ::testing::Values(
        // RGBA in one 4-byte uncompressed strip, rows stored top first: streamed by LoadResized.
        HostileFile{"tiff-rgba-16384-topleft.tif", CXIMAGE_FORMAT_TIF, kTooShort},
        // The same, mirrored: read whole on both paths.
        HostileFile{"tiff-rgba-16384-topright.tif", CXIMAGE_FORMAT_TIF, kTooShort},
        // RGBA in four separate 4-byte planes: libtiff's RGBA reader.
        HostileFile{"tiff-rgba-16384-planar.tif", CXIMAGE_FORMAT_TIF, kTooShort},
        // A placeable WMF 32767 units square at 96 per inch that draws
        // nothing: white, and kept to the blank limit of a megapixel.
        HostileFile{"wmf-max-canvas-empty.wmf", CXIMAGE_FORMAT_WMF, "loaded 1024x1024"},
        // Lossless with alpha and lossy, 20 and 130 bytes that say 16383 x
        // 16383, and 38 bytes of lossless that hold it (one flat colour).
        HostileFile{"webp-lossless-alpha-says-16383.webp", CXIMAGE_FORMAT_WEBP,
                    "refused: WebP: the file is too small for its picture"},
        HostileFile{"webp-lossy-says-16383.webp", CXIMAGE_FORMAT_WEBP,
                    "refused: WebP: the file is too small for its picture"},
        HostileFile{"webp-lossless-16383.webp", CXIMAGE_FORMAT_WEBP,
                    "refused: WebP: the file is too small for its picture"},
        // Two 8 x 6 frames on a canvas said to be 16383 x 16383: drawn on
        // the 10 x 8 the frames cover.
        HostileFile{"webp-animation-canvas-16383.webp", CXIMAGE_FORMAT_WEBP, "loaded 10x8"},
        // 7 and 10 KiB that say 16383 x 16383 and 65535 x 4096 with alpha:
        // libjxl decodes what of the frame there is before it finds the
        // damage, seconds of processor time under the sanitizers on a busy
        // machine, so they get a real picture's time.
        HostileFile{"jxl-says-16383.jxl", CXIMAGE_FORMAT_JXL, "refused: JPEG XL: the picture data is damaged",
                    kMaxPictureLoadKiB, kMaxPictureSeconds},
        HostileFile{"jxl-rgba-says-65535x4096.jxl", CXIMAGE_FORMAT_JXL,
                    "refused: JPEG XL: the picture data is damaged", kMaxPictureLoadKiB, kMaxPictureSeconds},
        // A real 8192 x 8192 (192 MiB of pixels): streamed for no more than loaded.
        HostileFile{"jxl-8192.jxl", CXIMAGE_FORMAT_JXL, "loaded 8192x8192", kMaxPictureLoadKiB, kMaxPictureSeconds},
        // Size properties far beyond the coded frame, which libavif would
        // scale up to them: 8 and 10 bits, with alpha.
        HostileFile{"avif-ispe-262144x1024-frame-12x10.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the picture's size (262144 x 1024) is larger than its coded frame (12 x 10)"},
        HostileFile{"avif-ispe-3072x65027.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the picture's size (3072 x 65027) is larger than its coded frame (12 x 10)"},
        HostileFile{"avif-10bit-ispe-16383.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the picture's size (16383 x 16383) is larger than its coded frame (131 x 97)"},
        HostileFile{"avif-10bit-ispe-262144x1024.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the picture's size (262144 x 1024) is larger than its coded frame (131 x 97)"},
        HostileFile{"avif-10bit-alpha-ispe-16384.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the picture's size (16384 x 16384) is larger than its coded frame (67 x 45)"},
        // Grids: 256 tiles decode with no thread beside the caller's; 1024
        // and 4096 would cost half a megabyte of decoder each.
        HostileFile{"avif-grid-16x16.avif", CXIMAGE_FORMAT_AVIF, "loaded 2096x1552", kMaxPictureLoadKiB,
                    kMaxPictureSeconds},
        // The same grid made to say 16384 x 16384 of 1024 x 1024 tiles
        // over its 131 x 97 frames.
        HostileFile{"avif-grid-tiles-ispe-1024-frames-131x97.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the tiles' size (1024 x 1024) is larger than their coded frames (131 x 97)"},
        HostileFile{"avif-grid-32x32.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the file holds 1024 coded pictures (grid tiles); at most 256 are read"},
        HostileFile{"avif-grid-64x64.avif", CXIMAGE_FORMAT_AVIF,
                    "refused: AVIF: the file holds 4096 coded pictures (grid tiles); at most 256 are read"},
        // HEVC streams of 16384 x 16384 under boxes of 12 x 10 (with alpha,
        // and lossless 67 x 45) on tiles of 64 x 64 (68 x 64).
        HostileFile{"heic-sps-16384-boxes-12x10.heic", CXIMAGE_FORMAT_HEIF,
                    "refused: HEIF: the coded picture (16384 x 16384) is larger than the file's pictures (64 x 64)"},
        HostileFile{"heic-alpha-sps-16384-boxes-12x10.heic", CXIMAGE_FORMAT_HEIF,
                    "refused: HEIF: the coded picture (16384 x 16384) is larger than the file's pictures (64 x 64)"},
        HostileFile{"heic-lossless-sps-16384-boxes-67x45.heic", CXIMAGE_FORMAT_HEIF,
                    "refused: HEIF: the coded picture (16384 x 16384) is larger than the file's pictures (68 x 64)"},
        // libheif reads AVIF too, with dav1d starting a thread per core for
        // each tile it decodes.
        HostileFile{"avif-grid-16x16.avif", CXIMAGE_FORMAT_HEIF, "loaded 2096x1552", kMaxPictureLoadKiB,
                    kMaxPictureSeconds},
        // Beyond the largest picture held whole, and far too short even
        // for the one-pass read that could take it.
        HostileFile{"jpeg-says-16385x16384.jpg", CXIMAGE_FORMAT_JPG, "refused: JPEG: file is truncated"},
        HostileFile{"tiff-says-16384x65536.tif", CXIMAGE_FORMAT_TIF, kTooShort},
        // 100 and 1101 pattern fills of the whole 16163 x 16608 canvas.
        HostileFile{"wmf-100-canvas-fills.wmf", CXIMAGE_FORMAT_WMF,
                    "refused: Metafile paints its picture over more than 8 times"},
        HostileFile{"wmf-1101-canvas-fills.wmf", CXIMAGE_FORMAT_WMF,
                    "refused: Metafile paints its picture over more than 8 times"}),
    HostileParamName());

// A grey TIFF of one flat colour in one PackBits strip, coded at that
// scheme's best: every run repeats one byte 128 times in two bytes, so the
// strip is exactly 1/64 of the pixels. `missingRuns` leaves runs off its end.
std::vector<std::uint8_t> FlatPackBitsTiff(std::uint32_t width, std::uint32_t height, std::uint32_t missingRuns = 0)
{
    std::vector<std::uint8_t> b;
    auto put16 = [&](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
        put16(tag);
        put16(type);   // 3 SHORT, 4 LONG
        put32(1);      // one value, held in the entry
        if (type == 3) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    const std::uint32_t runs = width / 128 * height - missingRuns;
    const std::uint32_t entries = 9;
    const std::uint32_t data = 8 + 2 + entries * 12 + 4;
    b.insert(b.end(), {'I', 'I'});   // little-endian
    put16(42);                       // TIFF
    put32(8);                        // first directory right after the header
    put16(entries);
    entry(256, 4, width);            // ImageWidth
    entry(257, 4, height);           // ImageLength
    entry(258, 3, 8);                // BitsPerSample
    entry(259, 3, 32773);            // Compression: PackBits
    entry(262, 3, 1);                // PhotometricInterpretation: black is zero
    entry(273, 4, data);             // StripOffsets
    entry(277, 3, 1);                // SamplesPerPixel
    entry(278, 4, height);           // RowsPerStrip: one strip
    entry(279, 4, runs * 2);         // StripByteCounts
    put32(0);                        // no further directory
    for (std::uint32_t i = 0; i < runs; ++i)
        b.insert(b.end(), {0x81, 0x5A});   // -127: the next byte 128 times
    return b;
}

TEST(HostileTiffData, AStripAtItsSchemesBestRatioFillsThePictureAndOneRunLessDoesNot)
{
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::DecodeTiff(FlatPackBitsTiff(1024, 512), p, error)) << error;
    ASSERT_EQ(p.width, 1024u);
    ASSERT_EQ(p.height, 512u);
    EXPECT_EQ(p.GetIndex(0, 0), 0x5A);
    EXPECT_EQ(p.GetIndex(1023, 511), 0x5A);

    EXPECT_FALSE(kit::DecodeTiff(FlatPackBitsTiff(1024, 512, 1), p, error));
    EXPECT_EQ(error, "TIFF: the file is too short for its picture");
}

// The measure sees real pixels: 32 MiB of them from a 512 KiB file load,
// and the peak shows them.
TEST(HostileTiffData, ALargeFlatPictureLoadsAndItsPixelsShow)
{
    kittest::TempDir dir;
    const std::string path = dir.File("flat.tif");
    {
        const std::vector<std::uint8_t> file = FlatPackBitsTiff(8192, 4096);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    const long baseline = BaselineKiB();
    const ProbeRun run = RunProbe({"plain", std::to_string(CXIMAGE_FORMAT_TIF), path});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.outcome, "loaded 8192x4096");
    EXPECT_GE(run.peakKiB - baseline, 32 * 1024);
}

// A placeable WMF of 2048 x 1024 pixels at 96 dpi: with one small
// rectangle record or none, or `fills` rectangles over the whole picture.
std::vector<std::uint8_t> PlaceableWmf(bool rectangle, unsigned fills = 0)
{
    std::vector<std::uint8_t> b;
    auto put16 = [&](unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    put32(0x9AC6CDD7);   // placeable key
    put16(0);            // handle
    put16(0);            // left, top, right, bottom in twips: 15 a pixel
    put16(0);
    put16(2048 * 15);
    put16(1024 * 15);
    put16(1440);         // twips per inch
    put32(0);            // reserved
    put16(0);            // checksum
    put16(1);            // memory metafile
    put16(9);            // header size in words
    put16(0x0300);       // version
    put32(0);            // file size in words (unused)
    put16(0);            // objects
    put32(0);            // largest record
    put16(0);            // unused
    if (rectangle) {
        put32(7);        // record size in words
        put16(0x041B);   // Rectangle: bottom, right, top, left
        for (unsigned v : {600u, 600u, 500u, 500u})
            put16(v);
    }
    for (unsigned i = 0; i < fills; ++i) {
        put32(7);
        put16(0x041B);
        for (unsigned v : {1024u * 15, 2048u * 15, 0u, 0u})
            put16(v);
    }
    put32(3);            // end record
    put16(0);
    return b;
}

TEST(HostileMetafile, OnlyAPictureThatDrawsNothingIsKeptSmall)
{
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::DecodeMetafile(PlaceableWmf(true), p, error)) << error;
    EXPECT_EQ(p.width, 2048u);
    EXPECT_EQ(p.height, 1024u);

    // Blank: the same proportions within a megapixel.
    ASSERT_TRUE(kit::DecodeMetafile(PlaceableWmf(false), p, error)) << error;
    EXPECT_EQ(p.width, 1448u);
    EXPECT_EQ(p.height, 724u);
    EXPECT_EQ(p.GetColor(700, 300), (kit::PaletteEntry{255, 255, 255}));
}

// A small picture may be painted over many times (a drawing's layers); a
// file whose records would paint far more than its picture is refused
// before a pixel is painted.
TEST(HostileMetafile, PaintingIsBoundedByThePicturesArea)
{
    kit::Picture p;
    std::string error;
    // 2 megapixels painted 100 times: within the floor of 2^28 pixels.
    ASSERT_TRUE(kit::DecodeMetafile(PlaceableWmf(false, 100), p, error)) << error;
    EXPECT_EQ(p.width, 2048u);
    EXPECT_EQ(p.GetColor(1000, 500), (kit::PaletteEntry{255, 255, 255}));

    EXPECT_FALSE(kit::DecodeMetafile(PlaceableWmf(false, 200), p, error));
    EXPECT_EQ(error, "Metafile paints its picture over more than 8 times");
}

} // namespace
