/*
 * Tests the TGA codec. Sample files are decoded and compared with ImageMagick's reading, with a
 * small tolerance where 5-bit channels are widened. A hand-built RLE file shows that runs cross
 * line ends and that right-to-left origins are mirrored. Pictures of four kinds are written and
 * read back, then checked against the source and, where available, against ImageMagick and Qt. The
 * writer refuses 1- and 4-bit pictures, and every file in the malformed folder fails with a
 * message, two of them with exact texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit_test_support.h"

namespace {

using namespace kittest;

// bpp is the depth the decoder must produce: colour-mapped and grey files read as 8, while 16-,
// 24- and 32-bit true colour read as 24, with alpha as a separate plane.
struct Fixture {
    const char* name;
    std::uint16_t bpp;
    bool alpha;
    int tolerance = 0;   // ImageMagick widens 5-bit channels by scaling, we repeat bits
};

class TgaFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(TgaFixture, ReadsLikeImageMagick)
{
    const Fixture& f = GetParam();
    const std::string path = DataPath(std::string("tga/valid/") + f.name);
    kit::Picture p;
    std::string error;
    // Decoding and the depth and alpha checks run before the ImageMagick skip, so the decoder is
    // still tested on machines without ImageMagick.
    ASSERT_TRUE(DecodeFile(kit::DecodeTga, path, p, error)) << error;
    EXPECT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alpha);
    if (!HaveImageMagick())
        GTEST_SKIP() << "convert-im6.q16 not installed";
    EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path), true, f.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, TgaFixture,
                         ::testing::Values(Fixture{"cmap8.tga", 8, false}, Fixture{"cmap8_rle.tga", 8, false},
                                           Fixture{"cmap16_topright.tga", 8, false, 1}, Fixture{"grey8.tga", 8, false},
                                           Fixture{"grey8_rle.tga", 8, false}, Fixture{"rgb16.tga", 24, false, 1},
                                           Fixture{"rgb24.tga", 24, false}, Fixture{"rgb24_rle.tga", 24, false},
                                           Fixture{"rgb24_topleft.tga", 24, false}, Fixture{"rgba32.tga", 24, true}),
                         [](const auto& info) {
                             // Test names may not contain a dot, so the extension is cut:
                             // "cmap8_rle.tga" becomes "cmap8_rle".
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(TgaRead, RunsCrossLineEndsAndRightToLeftMirrors)
{
    // 3 x 2 grey, RLE, origin top right: one run of 4 spans both lines.
    const std::uint8_t file[] = {
        0, 0, 11,                  // no id, no map, RLE grey
        0, 0, 0, 0, 0,             // colour map spec
        0, 0, 0, 0,                // screen origin
        3, 0, 2, 0,                // 3 x 2
        8, 0x30,                   // 8 bits; top, right to left
        0x83, 50,                  // run of 4: 50
        0x01, 60, 70,              // 2 raw: 60, 70
    };
    kit::Picture p;
    std::string error;
    // Packet 0x83 has its high bit set, so it is a run of 3 + 1 = 4 copies. Packet 0x01 is raw,
    // with 1 + 1 = 2 values. Together they fill the 3 x 2 = 6 pixels.
    ASSERT_TRUE(kit::DecodeTga(file, p, error)) << error;
    // Top line (row 1) right to left: 50 50 50 from the right; the bottom
    // line gets 50 at its right end, then 60 and 70 going left.
    EXPECT_EQ(p.GetIndex(0, 1), 50);
    EXPECT_EQ(p.GetIndex(2, 1), 50);
    EXPECT_EQ(p.GetIndex(2, 0), 50);
    EXPECT_EQ(p.GetIndex(1, 0), 60);
    EXPECT_EQ(p.GetIndex(0, 0), 70);
}

struct Trip {
    const char* name;
    std::uint16_t bpp;
    bool grey, alpha;
};

class TgaRoundTrip : public ::testing::TestWithParam<Trip> {};

TEST_P(TgaRoundTrip, SamePixelsAndOthersAgree)
{
    const Trip& t = GetParam();
    kit::Picture src = MakePicture(17, 9, t.bpp);
    if (t.grey) {
        kit::Picture ramp;
        ASSERT_TRUE(ramp.Create(1, 1, 8));
        // The grey case swaps in the palette that a freshly created 8-bit picture has, in place of
        // the random colours.
        src.palette = ramp.palette;
    }
    if (t.alpha)
        AddAlpha(src, false);
    TempDir dir;
    const std::string path = dir.File("out.tga");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeTga, src, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeTga, path, back, error)) << error;
    EXPECT_EQ(back.bpp, src.bpp);
    EXPECT_EQ(back.palette, src.palette);
    // Both depth and palette must survive, and SameColours compares the colour of each pixel.
    EXPECT_TRUE(SameColours(back, src));
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(src, ImageMagickRead(path)));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    // Qt's TGA plugin reads true colour only.
    if (t.bpp == 24) {
        // Only the 24-bit cases are given to Qt.
        EXPECT_TRUE(MatchesRgba(src, QtRead(path, "tga"), true, 0, true));
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, TgaRoundTrip,
                         ::testing::Values(Trip{"colour_mapped", 8, false, false}, Trip{"grey", 8, true, false},
                                           Trip{"true_colour", 24, false, false}, Trip{"with_alpha", 24, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgaWrite, OnlyEightAndTwentyFourBits)
{
    TempDir dir;
    for (std::uint16_t bpp : {1, 4}) {
        std::string error;
        EXPECT_FALSE(EncodeToFile(kit::EncodeTga, MakePicture(4, 4, bpp), dir.File("x.tga"), error));
        // Both refused depths must give this exact message.
        EXPECT_EQ(error, "Bit depth must be 8 or 24");
    }
}

TEST(TgaMalformed, EveryBrokenFileFailsWithAMessage)
{
    // Every file in the folder must fail and leave a non-empty error, whatever its fault.
    for (const auto& entry : std::filesystem::directory_iterator(DataPath("tga/malformed"))) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(kit::DecodeTga, entry.path(), p, error)) << entry.path();
        EXPECT_FALSE(error.empty()) << entry.path();
    }
    kit::Picture p;
    std::string error;
    // Two files are then checked for their exact messages.
    DecodeFile(kit::DecodeTga, DataPath("tga/malformed/truncated_rle.tga"), p, error);
    EXPECT_EQ(error, "TGA file is truncated");
    DecodeFile(kit::DecodeTga, DataPath("tga/malformed/bad_image_type.tga"), p, error);
    EXPECT_EQ(error, "Unsupported TGA image type");
}

} // namespace
