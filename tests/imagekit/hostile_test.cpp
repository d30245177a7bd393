// Files of a few bytes that declare the largest picture the kit accepts:
// each must load or be refused quickly, without memory for pixels its data
// cannot supply, through the plain load and LoadResized alike. Every load
// runs in a process of its own (imagekit_hostile_probe), which reports its
// peak resident memory; that is set against the peak of a probe that loads
// nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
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
    double seconds = 0;
};

ProbeRun RunProbe(std::vector<std::string> args)
{
    ProbeRun run;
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
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ);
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
    if (waitpid(pid, &status, 0) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    const std::size_t peak = output.rfind("peak ");
    if (peak != std::string::npos) {
        run.peakKiB = std::atol(output.c_str() + peak + 5);
        output.erase(peak);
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

// What a load may cost beyond the baseline, and a hang guard generous
// enough for the sanitizers and a busy machine (the loads themselves take
// milliseconds).
constexpr long kMaxLoadKiB = 64 * 1024;
constexpr double kMaxSeconds = 5;

struct HostileFile {
    const char* name;
    ImageFormat format;
};

class HostileFiles : public ::testing::TestWithParam<HostileFile> {};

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
        EXPECT_LT(runs[i].peakKiB - baseline, kMaxLoadKiB) << runs[i].outcome;
        EXPECT_LT(runs[i].seconds, kMaxSeconds) << runs[i].outcome;
    }
    // Both paths end alike: refused with the same message, or both loaded.
    EXPECT_EQ(runs[0].status, runs[1].status);
    if (runs[0].status == 1)
        EXPECT_EQ(runs[0].outcome, runs[1].outcome);
}

// Each declares 16384 x 16384 pixels, the kit's largest picture.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFiles,
    ::testing::Values(
        // RGBA in one 4-byte uncompressed strip, rows stored top first: streamed by LoadResized.
        HostileFile{"tiff-rgba-16384-topleft.tif", CXIMAGE_FORMAT_TIF},
        // The same, mirrored: read whole on both paths.
        HostileFile{"tiff-rgba-16384-topright.tif", CXIMAGE_FORMAT_TIF},
        // RGBA in four separate 4-byte planes: libtiff's RGBA reader.
        HostileFile{"tiff-rgba-16384-planar.tif", CXIMAGE_FORMAT_TIF},
        // A placeable WMF 32767 units square at 96 per inch that draws nothing.
        HostileFile{"wmf-max-canvas-empty.wmf", CXIMAGE_FORMAT_WMF}),
    kittest::FixtureParamName());

// The measure sees real pixels, and the check of what a file can hold lets
// through a valid picture whose data is far smaller than its pixels: a flat
// 4096 x 2048 LZW TIFF (24 MiB of pixels in a few kilobytes, near LZW's best
// ratio) loads and its peak shows those pixels.
TEST(HostileFilesControl, AFlatLargePictureLoadsAndItsPixelsShow)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(4096, 2048, 24));
    std::memset(p.bits.data(), 0x5A, p.bits.size());
    kittest::TempDir dir;
    const std::string path = dir.File("flat.tif");
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeTiff, p, path, error)) << error;
    p = kit::Picture{};

    const long baseline = BaselineKiB();
    const ProbeRun run = RunProbe({"plain", std::to_string(CXIMAGE_FORMAT_TIF), path});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.outcome, "loaded 4096x2048");
    EXPECT_GE(run.peakKiB - baseline, 24 * 1024);
}

} // namespace
