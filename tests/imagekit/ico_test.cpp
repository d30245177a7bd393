/*
 * Tests the ICO codec from four sides: reading sample files, round trips, the size limit on
 * writing, and broken files. For valid files, the decoded entry's side, depth and alpha are
 * checked first, then its pixels are compared with ImageMagick's reading of the matching frame.
 * Round trips encode a 21 x 13 picture of each depth and transparency kind to a temporary file and
 * decode it again. The result is compared with an expected picture whose alpha plane is derived
 * from the transparency kind. ImageMagick and Qt checks run only when the tool is installed or the
 * Qt build flag is set.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kit_test_support.h"

namespace {

using namespace kittest;

// One valid sample: its file under ico/valid, the side it must decode to (width and height alike),
// its depth and alpha, and the suffix that makes ImageMagick read the same entry.
struct Fixture {
    const char* name;
    const char* frame;   // ImageMagick's frame of the entry we choose
    std::uint32_t side;
    std::uint16_t bpp;
    bool alpha;
};

class IcoFixture : public ::testing::TestWithParam<Fixture> {};

// The size, depth and alpha expectations are recorded before the skip, so a machine without
// ImageMagick still checks them.
TEST_P(IcoFixture, ReadsTheLargestDeepestEntryLikeImageMagick)
{
    const Fixture& f = GetParam();
    const std::string path = DataPath(std::string("ico/valid/") + f.name);
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodeIco, path, p, error)) << error;
    EXPECT_EQ(p.width, f.side);
    EXPECT_EQ(p.height, f.side);
    EXPECT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alpha);
    if (!HaveImageMagick())
        GTEST_SKIP() << "convert-im6.q16 not installed";
    // The suffix picks a frame counted from zero, so "multi.ico" with "[2]" becomes
    // "multi.ico[2]", the third entry; an empty suffix leaves the path unchanged.
    EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path + f.frame)));
}

// Test names are the file names cut at the first dot, e.g. "pal_transparent.ico" gives
// "pal_transparent"; they must stay unique among the values.
INSTANTIATE_TEST_SUITE_P(Files, IcoFixture,
                         ::testing::Values(Fixture{"pal.ico", "", 16, 4, false},
                                           Fixture{"alpha32.ico", "", 16, 24, true},
                                           Fixture{"pal_transparent.ico", "", 16, 24, true},
                                           // 8x8 4-bit, 16x16 1-bit, 16x16 24-bit: the last wins
                                           Fixture{"multi.ico", "[2]", 16, 24, false},
                                           // a 256 x 256 PNG entry (needs the PNG reader)
                                           Fixture{"png_256.ico", "", 256, 24, true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

// One round-trip case: source depth and the kind of transparency put on the source before
// encoding.
struct Trip {
    const char* name;
    std::uint16_t bpp;
    enum { None, Mask, Partial, Index, Colour } transparency;
};

class IcoRoundTrip : public ::testing::TestWithParam<Trip> {};

// Transparency of every kind comes back as an alpha plane: the AND mask
// for on-off transparency, a 32-bit image for partial alpha.
TEST_P(IcoRoundTrip, SamePixelsAndTransparencyAndOthersAgree)
{
    const Trip& t = GetParam();
    kit::Picture src = MakePicture(21, 13, t.bpp);
    kit::Picture expected = src;
    // Mask and Partial pass true and false to AddAlpha; expected is copied again afterwards so it
    // carries the same alpha plane as the source.
    if (t.transparency == Trip::Mask || t.transparency == Trip::Partial) {
        AddAlpha(src, t.transparency == Trip::Mask);
        expected = src;
    } else if (t.transparency == Trip::Index || t.transparency == Trip::Colour) {
        // The colour at (0,0) is made transparent, either by its palette index or as an RGB
        // colour.
        if (t.transparency == Trip::Index) {
            src.transparentIndex = src.GetIndex(0, 0);
        } else {
            src.hasTransparentColor = true;
            src.transparentColor = src.GetColor(0, 0);
        }
        // Expected alpha is built by colour, not index: 255 everywhere, 0 wherever a pixel's
        // colour equals the one at (0,0). Offsets are row-major, e.g. x=5, y=2 gives 2 * 21 + 5 =
        // 47.
        expected.alpha.assign(std::size_t(21) * 13, 255);
        for (std::uint32_t y = 0; y < 13; ++y)
            for (std::uint32_t x = 0; x < 21; ++x)
                if (src.GetColor(x, y) == src.GetColor(0, 0))
                    expected.alpha[std::size_t(y) * 21 + x] = 0;
    }
    TempDir dir;
    const std::string path = dir.File("out.ico");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeIco, src, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeIco, path, back, error)) << error;
    // Partial alpha always comes back at 24 bits, so bits4_partial_alpha expects 24; every other
    // kind keeps the source depth.
    EXPECT_EQ(back.bpp, t.transparency == Trip::Partial ? 24 : t.bpp);
    // Palettes are compared only where the result is still indexed.
    if (t.bpp <= 8 && t.transparency != Trip::Partial) {
        EXPECT_EQ(back.palette, src.palette);
    }
    EXPECT_TRUE(SameColours(back, expected));
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(expected, ImageMagickRead(path)));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    EXPECT_TRUE(MatchesRgba(expected, QtRead(path, "ico"), true, 0, true));
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, IcoRoundTrip,
                         ::testing::Values(Trip{"bits1", 1, Trip::None}, Trip{"bits4", 4, Trip::None},
                                           Trip{"bits8", 8, Trip::None}, Trip{"bits24", 24, Trip::None},
                                           Trip{"bits8_mask", 8, Trip::Mask}, Trip{"bits24_mask", 24, Trip::Mask},
                                           Trip{"bits24_partial_alpha", 24, Trip::Partial},
                                           Trip{"bits4_partial_alpha", 4, Trip::Partial},
                                           Trip{"bits4_transparent_index", 4, Trip::Index},
                                           Trip{"bits24_transparent_colour", 24, Trip::Colour}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is 255 on either side: 255 x 1 is written, while 256 x 1 and 3 x 300 fail.
TEST(IcoWrite, SidesUpTo255Only)
{
    TempDir dir;
    std::string error;
    EXPECT_TRUE(EncodeToFile(kit::EncodeIco, MakePicture(255, 1, 8), dir.File("a.ico"), error)) << error;
    EXPECT_FALSE(EncodeToFile(kit::EncodeIco, MakePicture(256, 1, 8), dir.File("b.ico"), error));
    EXPECT_EQ(error, "Can't save this image as icon");
    // Cleared so the second message check sees only the text set by the second failure.
    error.clear();
    EXPECT_FALSE(EncodeToFile(kit::EncodeIco, MakePicture(3, 300, 24), dir.File("c.ico"), error));
    EXPECT_EQ(error, "Can't save this image as icon");
}

// Every file in ico/malformed must fail with some message; two of them must also give exact texts.
TEST(IcoMalformed, EveryBrokenFileFailsWithAMessage)
{
    for (const auto& entry : std::filesystem::directory_iterator(DataPath("ico/malformed"))) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(DecodeFile(kit::DecodeIco, entry.path(), p, error)) << entry.path();
        EXPECT_FALSE(error.empty()) << entry.path();
    }
    kit::Picture p;
    std::string error;
    DecodeFile(kit::DecodeIco, DataPath("ico/malformed/bad_type.ico"), p, error);
    EXPECT_EQ(error, "Not an icon file");
    DecodeFile(kit::DecodeIco, DataPath("ico/malformed/count_beyond_file.ico"), p, error);
    EXPECT_EQ(error, "Icon directory is truncated");
}

} // namespace
