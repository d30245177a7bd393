/*
 * Tests the WBMP reader and writer. Sample files must decode to 1 bit with a black-then-white
 * palette and match ImageMagick when it is installed. A hand-built header checks multi-byte sizes,
 * 1-bit pictures must round-trip through the writer and agree with other readers, other depths are
 * refused, and every malformed file must fail with a message.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit_test_support.h"

namespace {

using namespace kittest;

TEST(WbmpRead, FilesFromImageMagick)
{
    for (const char* name : {"mono.wbmp", "odd_width.wbmp"}) {
        const std::string path = DataPath(std::string("wbmp/valid/") + name);
        kit::Picture p;
        std::string error;
        ASSERT_TRUE(DecodeFile(kit::DecodeWbmp, path, p, error)) << error;
        EXPECT_EQ(p.bpp, 1);
        EXPECT_EQ(p.palette, (std::vector<kit::PaletteEntry>{{0, 0, 0}, {255, 255, 255}}));
        if (HaveImageMagick()) {
            EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path))) << name;
        }
    }
    // odd_width.wbmp: 9 x 3 white with black corners (top left, bottom right).
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodeWbmp, DataPath("wbmp/valid/odd_width.wbmp"), p, error));
    // Index 0 is the palette's black and 1 its white. Probing cells next to the corners, including
    // in the ninth column, shows a shifted or misread partial last byte.
    EXPECT_EQ(p.GetIndex(0, 2), 0);
    EXPECT_EQ(p.GetIndex(8, 0), 0);
    EXPECT_EQ(p.GetIndex(1, 2), 1);
    EXPECT_EQ(p.GetIndex(8, 2), 1);
}

TEST(WbmpRead, MultiByteSizes)
{
    // Width 200 = 0x81 0x48 (1 * 128 + 72), height 1.
    std::vector<std::uint8_t> file = {0, 0, 0x81, 0x48, 0x01};
    // 200 one-bit pixels pack into 25 bytes for the single row. 0xFF sets every bit, so the last
    // pixel, x = 199, must read index 1.
    file.resize(file.size() + 25, 0xFF);
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::DecodeWbmp(file, p, error)) << error;
    EXPECT_EQ(p.width, 200u);
    EXPECT_EQ(p.GetIndex(199, 0), 1);
}

TEST(WbmpWrite, OneBitRoundTripsAndOthersAgree)
{
    // Width above 127 needs a two-byte size; the inverted palette is written
    // by colour, so white stays white.
    for (bool inverted : {false, true}) {
        // A width of 131 exceeds 127, so the header must use the two-byte size 0x81 0x03 (1 * 128
        // + 3).
        kit::Picture src = MakePicture(131, 5, 1);
        src.palette = inverted ? std::vector<kit::PaletteEntry>{{255, 255, 255}, {0, 0, 0}}
                               : std::vector<kit::PaletteEntry>{{0, 0, 0}, {255, 255, 255}};
        TempDir dir;
        const std::string path = dir.File("out.wbmp");
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeWbmp, src, path, error)) << error;
        kit::Picture back;
        ASSERT_TRUE(DecodeFile(kit::DecodeWbmp, path, back, error)) << error;
        // SameColours compares colours, not indices, so the inverted palette still matches when
        // the writer maps by colour.
        EXPECT_TRUE(SameColours(back, src));
        if (HaveImageMagick()) {
            EXPECT_TRUE(MatchesRgba(src, ImageMagickRead(path)));
        }
#ifdef MORAVEL_HAVE_QT_GUI
        EXPECT_TRUE(MatchesRgba(src, QtRead(path, "wbmp")));
#endif
    }
}

TEST(WbmpWrite, OtherDepthsAreRefused)
{
    TempDir dir;
    for (std::uint16_t bpp : {4, 8, 24}) {
        std::string error;
        EXPECT_FALSE(EncodeToFile(kit::EncodeWbmp, MakePicture(4, 4, bpp), dir.File("x.wbmp"), error));
        EXPECT_EQ(error, "Can't save this image as WBMP");
    }
}

TEST(WbmpMalformed, EveryBrokenFileFailsWithAMessage)
{
    // Each file placed in the directory is checked without listing it here.
    for (const auto& entry : std::filesystem::directory_iterator(DataPath("wbmp/malformed"))) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(kit::DecodeWbmp, entry.path(), p, error)) << entry.path();
        EXPECT_FALSE(error.empty()) << entry.path();
    }
}

} // namespace
