#include <gtest/gtest.h>

#include <filesystem>

#include "kit_test_support.h"

namespace {

using namespace kittest;

struct Fixture {
    const char* name;
    std::uint16_t bpp;
};

class PcxFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(PcxFixture, ReadsLikeImageMagick)
{
    const Fixture& f = GetParam();
    const std::string path = DataPath(std::string("pcx/valid/") + f.name);
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodePcx, path, p, error)) << error;
    EXPECT_EQ(p.bpp, f.bpp);
    EXPECT_FALSE(p.HasAlpha());
    if (f.bpp == 1) {
        // See NetpbmPcxRead: ImageMagick inverts one-bit files.
        if (!HaveNetpbm())
            GTEST_SKIP() << "pcxtoppm not installed";
        EXPECT_TRUE(MatchesRgba(p, NetpbmPcxRead(path)));
        return;
    }
    if (!HaveImageMagick())
        GTEST_SKIP() << "convert-im6.q16 not installed";
    EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path)));
}

INSTANTIATE_TEST_SUITE_P(Files, PcxFixture,
                         ::testing::Values(Fixture{"mono1.pcx", 1}, Fixture{"ega4_planes.pcx", 4},
                                           Fixture{"pal8.pcx", 8}, Fixture{"pal8_raw.pcx", 8},
                                           Fixture{"rgb24.pcx", 24}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

class PcxRoundTrip : public ::testing::TestWithParam<int> {};

// ImageMagick is the independent reader here (netpbm for one bit): Qt has
// no PCX plugin.
TEST_P(PcxRoundTrip, SamePixelsAndPaletteAndImageMagickAgrees)
{
    const std::uint16_t bpp = std::uint16_t(GetParam());
    // Odd width: lines are padded to an even byte count.
    kit::Picture src = MakePicture(19, 6, bpp);
    if (bpp == 1)
        src.palette = {{0, 0, 0}, {255, 255, 255}};
    src.dpiX = src.dpiY = 150;
    TempDir dir;
    const std::string path = dir.File("out.pcx");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePcx, src, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodePcx, path, back, error)) << error;
    EXPECT_EQ(back.bpp, bpp);
    EXPECT_EQ(back.palette, src.palette);
    EXPECT_TRUE(SameColours(back, src));
    EXPECT_EQ(back.dpiX, 150);
    if (HaveNetpbm()) {
        EXPECT_TRUE(MatchesRgba(src, NetpbmPcxRead(path)));
    }
    if (bpp == 1)
        return;
    if (!HaveImageMagick())
        GTEST_SKIP() << "convert-im6.q16 not installed";
    EXPECT_TRUE(MatchesRgba(src, ImageMagickRead(path)));
}

INSTANTIATE_TEST_SUITE_P(Depths, PcxRoundTrip, ::testing::Values(1, 4, 8, 24));

TEST(PcxWrite, RunsNeverCrossLinesAndHighBytesAreEscaped)
{
    // A flat 0xC5 picture: every line is runs of at most 63, and a single
    // 0xC5 must be written as a run of one so it is not read as a count.
    kit::Picture src;
    ASSERT_TRUE(src.Create(64, 3, 8));
    std::fill(src.bits.begin(), src.bits.end(), 0xC5);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodePcx, src, dir.File("a.pcx"), error)) << error;
    std::vector<std::uint8_t> bytes = ReadBytes(dir.File("a.pcx"));
    // 128 header, per line (64 bytes): run of 63 + run of 1, 4 bytes; then palette.
    ASSERT_EQ(bytes.size(), 128u + 3 * 4 + 769);
    const std::uint8_t line[] = {0xC0 | 63, 0xC5, 0xC1, 0xC5};
    for (int l = 0; l < 3; ++l)
        EXPECT_TRUE(std::equal(line, line + 4, bytes.begin() + 128 + 4 * l)) << "line " << l;
}

TEST(PcxMalformed, EveryBrokenFileFailsWithAMessage)
{
    for (const auto& entry : std::filesystem::directory_iterator(DataPath("pcx/malformed"))) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(kit::DecodePcx, entry.path(), p, error)) << entry.path();
        EXPECT_FALSE(error.empty()) << entry.path();
    }
    kit::Picture p;
    std::string error;
    DecodeFile(kit::DecodePcx, DataPath("pcx/malformed/truncated_data.pcx"), p, error);
    EXPECT_EQ(error, "PCX file is truncated");
    DecodeFile(kit::DecodePcx, DataPath("pcx/malformed/xmax_below_xmin.pcx"), p, error);
    EXPECT_EQ(error, "Invalid PCX size");
}

// A line length far beyond the width is refused from the header, before
// any buffer is sized from it, even when the file holds the runs to fill it.
TEST(PcxMalformed, ALineFarLongerThanTheWidthIsRefused)
{
    std::vector<std::uint8_t> file(128, 0);
    file[0] = 10;        // manufacturer
    file[1] = 5;         // version
    file[2] = 1;         // run-length encoded
    file[3] = 8;         // bits per pixel
    file[8] = 0;         // xMax = 0: one pixel wide
    file[10] = 1;        // yMax = 1: two lines
    file[65] = 1;        // one plane
    file[66] = 0x60;     // bytes per line 60000 (0xEA60)
    file[67] = 0xEA;
    // Runs of 63 for both lines: 2 * 60000 bytes.
    for (int i = 0; i < 2 * 60000 / 63 + 1; ++i) {
        file.push_back(0xC0 | 63);
        file.push_back(7);
    }
    kit::Picture p;
    std::string error;
    EXPECT_FALSE(kit::DecodePcx(file, p, error));
    EXPECT_EQ(error, "Invalid PCX line length");

    // The same header with an even line of two bytes reads.
    file[66] = 2;
    file[67] = 0;
    error.clear();
    EXPECT_TRUE(kit::DecodePcx(file, p, error)) << error;
    EXPECT_EQ(p.width, 1u);
    EXPECT_EQ(p.height, 2u);
}

} // namespace
