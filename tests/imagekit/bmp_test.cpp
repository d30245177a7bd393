#include <gtest/gtest.h>

#include <filesystem>

#include "kit_test_support.h"

namespace {

using namespace kittest;

struct Fixture {
    const char* name;
    std::uint16_t bpp;   // as the kit holds it
    bool alpha;
};

class BmpFixture : public ::testing::TestWithParam<Fixture> {};

// Files from other writers read as ImageMagick reads them.
TEST_P(BmpFixture, ReadsLikeImageMagick)
{
    const Fixture& f = GetParam();
    const std::string path = DataPath(std::string("bmp/valid/") + f.name);
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodeBmp, path, p, error)) << error;
    EXPECT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alpha);
    if (!HaveImageMagick())
        GTEST_SKIP() << "convert-im6.q16 not installed";
    EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path)));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpFixture,
                         ::testing::Values(Fixture{"mono1.bmp", 1, false}, Fixture{"pal4.bmp", 4, false},
                                           Fixture{"pal8.bmp", 8, false}, Fixture{"rle8.bmp", 8, false},
                                           Fixture{"rle4.bmp", 4, false}, Fixture{"rgb24.bmp", 24, false},
                                           Fixture{"topdown24.bmp", 24, false}, Fixture{"rgb555.bmp", 24, false},
                                           Fixture{"rgb565_bitfields.bmp", 24, false},
                                           Fixture{"argb32_v5.bmp", 24, true}, Fixture{"os2_rgb24.bmp", 24, false},
                                           Fixture{"os2_pal4.bmp", 4, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(BmpRead, RleRunsLiteralsDeltasAndEarlyEnds)
{
    // rle4.bmp is built by hand: row 0 a run alternating 1 and 2; row 1 a
    // literal 3..7 then 15s; the end of that line and a delta of 3 right
    // and 1 up skip row 2 and start row 3 at x 3 with four 9s; rows 4 and
    // 5 are runs, the last one ended by the end of the bitmap.
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodeBmp, DataPath("bmp/valid/rle4.bmp"), p, error)) << error;
    ASSERT_EQ(p.width, 11u);
    EXPECT_EQ(p.GetIndex(0, 0), 1);
    EXPECT_EQ(p.GetIndex(1, 0), 2);
    EXPECT_EQ(p.GetIndex(10, 0), 1);
    EXPECT_EQ(p.GetIndex(4, 1), 7);
    EXPECT_EQ(p.GetIndex(5, 1), 15);
    for (std::uint32_t x = 0; x < 11; ++x)
        EXPECT_EQ(p.GetIndex(x, 2), 0);
    EXPECT_EQ(p.GetIndex(2, 3), 0);
    EXPECT_EQ(p.GetIndex(3, 3), 9);
    EXPECT_EQ(p.GetIndex(6, 3), 9);
    EXPECT_EQ(p.GetIndex(7, 3), 0);
    EXPECT_EQ(p.GetIndex(10, 5), 12);
    EXPECT_EQ(p.dpiX, 72);
}

TEST(BmpRead, OpaqueOrUnusedFourthByteGivesNoAlphaPlane)
{
    // 32-bit BI_RGB: an all-zero fourth byte is padding, not transparency.
    kit::Picture src = MakePicture(5, 3, 24);
    std::vector<std::uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    auto le32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(v >> (8 * i))); };
    auto le16 = [&](std::uint16_t v) { file.push_back(std::uint8_t(v)); file.push_back(std::uint8_t(v >> 8)); };
    le32(40);   // header size
    le32(5);    // width
    le32(3);    // height, bottom row first
    le16(1);    // planes
    le16(32);   // bits
    for (int i = 0; i < 6; ++i)
        le32(0);   // BI_RGB, image size, resolution, colours
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            const std::uint8_t* px = src.Row(y) + 3 * x;
            file.insert(file.end(), {px[0], px[1], px[2], 0});
        }
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::DecodeBmp(file, p, error)) << error;
    EXPECT_FALSE(p.HasAlpha());
    EXPECT_TRUE(SameColours(p, src));
}

class BmpRoundTrip : public ::testing::TestWithParam<int> {};

// Every depth we write reads back with the same pixels and palette, and
// independent readers see the same pixels.
TEST_P(BmpRoundTrip, SamePixelsAndPaletteAndOthersAgree)
{
    const int bpp = GetParam();
    kit::Picture src = MakePicture(13, 7, std::uint16_t(bpp == 32 ? 24 : bpp));
    if (bpp == 32)
        AddAlpha(src, false);
    src.dpiX = 300;
    src.dpiY = 96;
    TempDir dir;
    const std::string path = dir.File("out.bmp");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeBmp, src, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeBmp, path, back, error)) << error;
    EXPECT_EQ(back.bpp, src.bpp);
    EXPECT_EQ(back.palette, src.palette);
    EXPECT_TRUE(SameColours(back, src));
    EXPECT_EQ(back.dpiX, 300);
    EXPECT_EQ(back.dpiY, 96);
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(src, ImageMagickRead(path)));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    EXPECT_TRUE(MatchesRgba(src, QtRead(path, "bmp"), true, 0, true));
#endif
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpRoundTrip, ::testing::Values(1, 4, 8, 24, 32));

TEST(BmpMalformed, EveryBrokenFileFailsWithAMessage)
{
    for (const auto& entry : std::filesystem::directory_iterator(DataPath("bmp/malformed"))) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(kit::DecodeBmp, entry.path(), p, error)) << entry.path();
        EXPECT_FALSE(error.empty()) << entry.path();
    }
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"bad_signature.bmp", "Not a BMP file"},
        {"truncated_rows.bmp", "BMP file is truncated"},
        {"huge_size.bmp", "BMP picture is too large"},
        {"bad_depth.bmp", "Unsupported BMP bit depth"},
        {"rle8_on_24bit.bmp", "Unsupported BMP compression"},
    };
    for (const Case& c : cases) {
        kit::Picture p;
        std::string error;
        DecodeFile(kit::DecodeBmp, DataPath(std::string("bmp/malformed/") + c.file), p, error);
        EXPECT_EQ(error, c.message) << c.file;
    }
}

} // namespace
