// Replays every saved fuzz input (seeds and past crashes) through its
// reader. A reader may refuse an input, but must never crash on it, and a
// picture it accepts must be whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fuzz/load_resized.h"
#include "kit_test_support.h"

namespace {

// Maps each corpus folder name to the reader its files are fed to. Several names share one reader,
// for example jpg and jpeg. The map is built once, on the first call.
const std::map<std::string, kit::DecodeFn>& Readers()
{
    static const std::map<std::string, kit::DecodeFn> readers = {
        {"bmp", kit::DecodeBmp},   {"gif", kit::DecodeGif},       {"jpeg", kit::DecodeJpeg},
        {"jpg", kit::DecodeJpeg},  {"png", kit::DecodePng},       {"ico", kit::DecodeIco},
        {"tiff", kit::DecodeTiff}, {"tif", kit::DecodeTiff},      {"tga", kit::DecodeTga},
        {"pcx", kit::DecodePcx},   {"wbmp", kit::DecodeWbmp},     {"wmf", kit::DecodeMetafile},
        {"emf", kit::DecodeMetafile}, {"metafile", kit::DecodeMetafile},
        {"webp", kit::DecodeWebp}, {"avif", kit::DecodeAvif},    {"heif", kit::DecodeHeif},
        {"jxl", kit::DecodeJxl},
    };
    return readers;
}

TEST(FuzzReplay, EveryCorpusFileIsHandled)
{
    namespace fs = std::filesystem;
    // Each subfolder of the corpus root is named after the reader its files belong to. Loose files
    // at the root are skipped.
    const fs::path root(MORAVEL_FUZZ_CORPUS);
    ASSERT_TRUE(fs::is_directory(root));
    std::size_t replayed = 0;
    for (const auto& dir : fs::directory_iterator(root)) {
        if (!dir.is_directory())
            continue;
        const std::string name = dir.path().filename().string();
        if (name == "load_resized")
            continue;   // replayed below
        auto reader = Readers().find(name);
        if (reader == Readers().end()) {
            // A folder with no matching reader fails the test, but the remaining folders are still
            // replayed.
            ADD_FAILURE() << "no reader for corpus folder " << name;
            continue;
        }
        for (const auto& file : fs::directory_iterator(dir.path())) {
            if (!file.is_regular_file())
                continue;
            SCOPED_TRACE(file.path().string());
            kit::Picture p;
            std::string error;
            // An accepted picture must be within the size limit, hold exactly Stride() x height
            // bytes of pixels, and have either no alpha or one alpha byte per pixel. A refusal
            // must come with a message.
            if (kittest::DecodeFile(reader->second, file.path(), p, error)) {
                EXPECT_TRUE(kit::SizeAllowed(p.width, p.height));
                EXPECT_EQ(p.bits.size(), p.Stride() * p.height);
                EXPECT_TRUE(p.alpha.empty() || p.alpha.size() == std::size_t(p.width) * p.height);
            } else {
                EXPECT_FALSE(error.empty());
            }
            ++replayed;
        }
    }
    // This keeps an empty or misplaced corpus from passing with nothing checked.
    EXPECT_GT(replayed, 0u);
}

// The fused load's inputs: it must end as the plain load and Resample end.
TEST(FuzzReplay, FusedLoadCorpusAgreesWithThePlainLoad)
{
    namespace fs = std::filesystem;
    std::size_t replayed = 0;
    for (const auto& file : fs::directory_iterator(fs::path(MORAVEL_FUZZ_CORPUS) / "load_resized")) {
        if (!file.is_regular_file())
            continue;
        const std::vector<std::uint8_t> bytes = kittest::ReadBytes(file.path());
        // Each file's raw bytes are handed to FusedLoadAgrees, and the path is printed if it
        // fails.
        EXPECT_TRUE(FusedLoadAgrees(bytes.data(), bytes.size())) << file.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

} // namespace
