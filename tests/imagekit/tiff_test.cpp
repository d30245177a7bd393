// The TIFF codec: files of other producers (strips, tiles, planes, 1 to 16
// bits, palette, alpha, CMYK, JPEG-in-TIFF, orientation, several pages),
// lossless round trips of every depth we write, and broken files.
#include <gtest/gtest.h>

#include "codec_fixture_pixels.h"
#include "kit_test_support.h"

namespace {

using namespace kittest;
using fixture::At;

struct TiffFixture {
    const char* name;
    std::uint16_t bpp;
    bool alphaPlane;
    int tolerance; // against ImageMagick's reading (lossy or converted files)
};

class TiffFixtures : public ::testing::TestWithParam<TiffFixture> {};

TEST_P(TiffFixtures, ReadsLikeImageMagick)
{
    const TiffFixture& f = GetParam();
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", std::string("valid/") + f.name);
    ASSERT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.HasAlpha(), f.alphaPlane);
    if (!HaveImageMagick())
        return;
    const Rgba ref = ImageMagickRead(DataPath(std::string("tiff/valid/") + f.name));
    if (f.tolerance == 0) {
        EXPECT_TRUE(MatchesRgba(p, ref));
        return;
    }
    ASSERT_EQ(ref.width, p.width);
    ASSERT_EQ(ref.height, p.height);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(y) * p.width + x) * 4;
            ASSERT_LE(fixture::MaxDiff(At(p, x, y), {q[0], q[1], q[2]}), f.tolerance) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffFixtures,
    ::testing::Values(TiffFixture{"rgb8-lzw-72dpi.tif", 24, false, 0}, TiffFixture{"rgb16.tif", 24, false, 0},
                      TiffFixture{"rgba8-deflate.tif", 24, true, 0}, TiffFixture{"grey8.tif", 8, false, 0},
                      TiffFixture{"grey16.tif", 8, false, 0}, TiffFixture{"bilevel-g4.tif", 1, false, 0},
                      TiffFixture{"palette.tif", 4, false, 0}, TiffFixture{"rgb8-tiled.tif", 24, false, 0},
                      TiffFixture{"rgb8-planar.tif", 24, false, 0}, TiffFixture{"cmyk.tif", 24, false, 2},
                      TiffFixture{"ycbcr-jpeg.tif", 24, false, 3}),
    FixtureParamName());

TEST(TiffRead, PixelsMatchTheSourceFormulas)
{
    const kit::Picture rgb = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-lzw-72dpi.tif");
    const kit::Picture tiled = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-tiled.tif");
    const kit::Picture planar = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-planar.tif");
    const kit::Picture rgba = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgba8-deflate.tif");
    const kit::Picture bw = DecodeFixture(kit::DecodeTiff, "tiff", "valid/bilevel-g4.tif");
    const kit::Picture pal = DecodeFixture(kit::DecodeTiff, "tiff", "valid/palette.tif");
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            ASSERT_EQ(At(rgb, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(tiled, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(planar, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(rgba, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(fixture::AlphaAt(rgba, x, y), fixture::Alpha(x, y)) << x << "," << y;
            ASSERT_EQ(At(bw, x, y).r, fixture::Black(x, y) ? 0 : 255) << x << "," << y;
            ASSERT_EQ(At(pal, x, y), fixture::Pal4(x, y)) << x << "," << y;
        }
    EXPECT_EQ(rgb.dpiX, 72);
    EXPECT_EQ(rgb.dpiY, 72);
}

TEST(TiffRead, BottomLeftOrientationPutsTheFirstStoredRowAtTheBottom)
{
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", "valid/rgb8-bottom-left.tif");
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x)
            ASSERT_EQ(At(p, x, fixture::kHeight - 1 - y), fixture::Rgb(x, y)) << x << "," << y;
}

TEST(TiffRead, TakesTheFirstPage)
{
    const kit::Picture p = DecodeFixture(kit::DecodeTiff, "tiff", "valid/two-pages.tif");
    ASSERT_EQ(p.bpp, 8);
    EXPECT_EQ(fixture::IndexAt(p, 5, 3), fixture::Grey(5, 3));
}

TEST(TiffRead, BrokenFilesFailWithAMessage)
{
    ExpectMalformedFail(kit::DecodeTiff, "tiff", {
        {"truncated.tif", "TIFF"},
        {"huge-dimensions.tif", "too large"},
        {"bad-ifd-offset.tif", "TIFF"},
    });
}

// ---------------------------------------------------------------- writing

struct TiffCase {
    const char* label;
    std::uint16_t bpp;
    int palette; // 0 random colours, 1 grey ramp, 2 black then white, 3 white then black
    bool alpha;
    std::uint16_t writtenBpp;
};

kit::Picture MakeCase(const TiffCase& c)
{
    kit::Picture p = MakePicture(21, 9, c.bpp, 11);
    if (c.palette == 1) {
        const unsigned n = 1u << c.bpp;
        for (unsigned i = 0; i < n; ++i) {
            const auto v = std::uint8_t(i * 255 / (n - 1));
            p.palette[i] = {v, v, v};
        }
    } else if (c.palette >= 2) {
        const kit::PaletteEntry black{0, 0, 0}, white{255, 255, 255};
        p.palette = c.palette == 2 ? std::vector<kit::PaletteEntry>{black, white} : std::vector<kit::PaletteEntry>{white, black};
    }
    if (c.alpha)
        AddAlpha(p, false);
    p.dpiX = 300;
    p.dpiY = 150;
    return p;
}

[[maybe_unused]] ::testing::AssertionResult MatchesMostlyOpaque(const kit::Picture& p, const Rgba& ref)
{
    if (ref.width != p.width || ref.height != p.height)
        return ::testing::AssertionFailure() << "size differs or unreadable";
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(y) * p.width + x) * 4;
            const int a = fixture::AlphaAt(p, x, y);
            if (a != q[3])
                return ::testing::AssertionFailure() << "alpha at " << x << "," << y;
            if (a >= 128 && fixture::MaxDiff(At(p, x, y), {q[0], q[1], q[2]}) > 1)
                return ::testing::AssertionFailure() << "colour at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

class TiffRoundTrip : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffRoundTrip, IsLosslessAndOpensElsewhere)
{
    const TiffCase& c = GetParam();
    const kit::Picture p = MakeCase(c);
    TempDir dir;
    const std::string path = dir.File("out.tif");
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeTiff, p, path, error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeTiff, path, back, error)) << error;
    EXPECT_EQ(back.bpp, c.writtenBpp);
    EXPECT_TRUE(SameColours(p, back));
    if (c.writtenBpp == c.bpp && c.bpp <= 8) {
        EXPECT_EQ(back.palette, p.palette);
    }
    EXPECT_EQ(back.dpiX, 300);
    EXPECT_EQ(back.dpiY, 150);
    if (HaveImageMagick()) {
        EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(path)));
    }
#ifdef MORAVEL_HAVE_QT_GUI
    // Qt premultiplies alpha on the way, which blurs the colours of
    // nearly clear pixels; those are left out. Its TIFF reader drops the
    // alpha of grey files altogether (ImageMagick above covers those).
    const bool greyAlpha = c.alpha && c.palette == 1;
    if (!greyAlpha)
        EXPECT_TRUE(c.alpha ? MatchesMostlyOpaque(p, QtRead(path, "tiff")) : MatchesRgba(p, QtRead(path, "tiff")));
#endif
}

INSTANTIATE_TEST_SUITE_P(Depths, TiffRoundTrip,
    ::testing::Values(TiffCase{"bilevelBlackFirst", 1, 2, false, 1}, TiffCase{"bilevelWhiteFirst", 1, 3, false, 1},
                      TiffCase{"palette1", 1, 0, false, 1}, TiffCase{"palette4", 4, 0, false, 4},
                      TiffCase{"grey4", 4, 1, false, 4}, TiffCase{"palette8", 8, 0, false, 8},
                      TiffCase{"grey8", 8, 1, false, 8}, TiffCase{"rgb24", 24, 0, false, 24},
                      TiffCase{"rgb24Alpha", 24, 0, true, 24}, TiffCase{"grey8Alpha", 8, 1, true, 8},
                      TiffCase{"palette8Alpha", 8, 0, true, 24}),
    [](const auto& info) { return std::string(info.param.label); });

// A transparent palette index (a GIF's, or a PNG's single clear entry)
// comes back as alpha: clear exactly where that index was.
TEST(TiffWrite, ATransparentPaletteIndexBecomesAlpha)
{
    for (std::uint16_t bpp : {std::uint16_t(4), std::uint16_t(8)}) {
        kit::Picture p = MakePicture(13, 9, bpp, 8);
        p.transparentIndex = 2;
        TempDir dir;
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeTiff, p, dir.File("t.tif"), error)) << error;
        kit::Picture back;
        ASSERT_TRUE(DecodeFile(kit::DecodeTiff, dir.File("t.tif"), back, error)) << error;
        ASSERT_TRUE(back.HasAlpha()) << bpp;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const bool clear = p.GetIndex(x, y) == 2;
                EXPECT_EQ(back.alpha[std::size_t(y) * p.width + x], clear ? 0 : 255) << x << "," << y;
                if (!clear) {
                    EXPECT_TRUE(back.GetColor(x, y) == p.GetColor(x, y)) << x << "," << y;
                }
            }
    }
}

} // namespace
