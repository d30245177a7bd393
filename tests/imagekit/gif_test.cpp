// The GIF codec: files of other producers (1, 4 and 8-bit tables, local
// table, interlacing, transparency, a frame inside a bigger screen), round
// trips at every palette depth, quantising of colour pictures, and broken
// files.
#include <gtest/gtest.h>

#include <set>

#include "codec_fixture_pixels.h"
#include "kit_test_support.h"

namespace {

using namespace kittest;
using fixture::At;

// Each fixture must decode at the depth of its table: 4 bits, 1 bit, and 8 bits for both rgb91 and
// interlaced. The interlaced file must give the same pixels as the plain one, so its row order has
// to be undone.
TEST(GifRead, PixelsAndDepthsMatchTheSources)
{
    const kit::Picture pal = DecodeFixture(kit::DecodeGif, "gif", "valid/palette4.gif");
    const kit::Picture bw = DecodeFixture(kit::DecodeGif, "gif", "valid/bilevel.gif");
    const kit::Picture rgb = DecodeFixture(kit::DecodeGif, "gif", "valid/rgb91.gif");
    const kit::Picture interlaced = DecodeFixture(kit::DecodeGif, "gif", "valid/interlaced.gif");
    EXPECT_EQ(pal.bpp, 4);
    EXPECT_EQ(bw.bpp, 1);
    EXPECT_EQ(rgb.bpp, 8);
    EXPECT_EQ(interlaced.bpp, 8);
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            ASSERT_EQ(At(pal, x, y), fixture::Pal4(x, y)) << x << "," << y;
            // Only red is compared on the bilevel picture: black pixels read 0 and every other
            // pixel reads 255.
            ASSERT_EQ(At(bw, x, y).r, fixture::Black(x, y) ? 0 : 255) << x << "," << y;
            ASSERT_EQ(At(rgb, x, y), fixture::Rgb(x, y)) << x << "," << y;
            ASSERT_EQ(At(interlaced, x, y), fixture::Rgb(x, y)) << x << "," << y;
        }
}

TEST(GifRead, TransparentIndexOfTheControlBlock)
{
    const kit::Picture p = DecodeFixture(kit::DecodeGif, "gif", "valid/transparent.gif");
    ASSERT_GE(p.transparentIndex, 0);
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x) {
            const bool blue = fixture::Pal4(x, y) == kit::PaletteEntry{0, 0, 255};
            // Exactly the pixels that are blue in the source must carry the transparent index.
            // Every other pixel keeps its source colour.
            EXPECT_EQ(fixture::IndexAt(p, x, y) == p.transparentIndex, blue) << x << "," << y;
            if (!blue) {
                EXPECT_EQ(At(p, x, y), fixture::Pal4(x, y));
            }
        }
}

TEST(GifRead, LocalTableWithoutAGlobalOne)
{
    // gifcraft.py: 5 x 3, index (x + 2y) % 4 into its own table.
    const kit::Picture p = DecodeFixture(kit::DecodeGif, "gif", "valid/local-palette.gif");
    // This is the file's own local table. Pixel (x, y) uses entry (x + 2y) % 4, so (1, 1) gives
    // entry 3, white.
    const kit::PaletteEntry table[4] = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}};
    ASSERT_EQ(p.width, 5u);
    ASSERT_EQ(p.height, 3u);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            EXPECT_EQ(At(p, x, y), table[(x + 2 * y) % 4]) << x << "," << y;
}

TEST(GifRead, FrameIsPlacedInTheLogicalScreen)
{
    const kit::Picture p = DecodeFixture(kit::DecodeGif, "gif", "valid/frame-offset.gif");
    // The picture takes the logical screen's 20 x 12, not the frame's size. Frame pixel (x, y)
    // lands at (x + 3, y + 2).
    ASSERT_EQ(p.width, 20u);
    ASSERT_EQ(p.height, 12u);
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x)
            ASSERT_EQ(At(p, x + 3, y + 2), fixture::Pal4(x, y)) << x << "," << y;
    // Outside the frame: the screen's background entry (this file has no
    // transparency).
    ASSERT_EQ(p.transparentIndex, -1);
    // Two opposite corners, and (2, 5) just left of the frame, all carry one index: the background
    // entry.
    EXPECT_EQ(fixture::IndexAt(p, 0, 0), fixture::IndexAt(p, 19, 11));
    EXPECT_EQ(fixture::IndexAt(p, 2, 5), fixture::IndexAt(p, 0, 0));
}

TEST(GifRead, AFrameOutsideTheScreenIsThePictureAlone)
{
    // Found by the fuzzer: a 5 x 2 frame at (57856, 4096) on a 5 x 3 screen.
    // Growing the screen to reach it would take 237 megapixels.
    const kit::Picture p = DecodeFixture(kit::DecodeGif, "gif", "valid/frame-outside-screen.gif");
    // The picture is the frame alone, at its own 5 x 2.
    EXPECT_EQ(p.width, 5u);
    EXPECT_EQ(p.height, 2u);
}

TEST(GifRead, AgreesWithImageMagick)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    for (const char* name : {"palette4.gif", "bilevel.gif", "rgb91.gif", "interlaced.gif", "local-palette.gif"}) {
        const kit::Picture p = DecodeFixture(kit::DecodeGif, "gif", std::string("valid/") + name);
        // Each file must match ImageMagick's decoding of it, pixel for pixel, as RGBA.
        EXPECT_TRUE(MatchesRgba(p, ImageMagickRead(DataPath(std::string("gif/valid/") + name)))) << name;
    }
}

TEST(GifRead, BrokenFilesFailWithAMessage)
{
    // Each broken file is paired with the text expected in its error.
    ExpectMalformedFail(kit::DecodeGif, "gif", {
        {"truncated.gif", "GIF"},
        {"huge-screen.gif", "too large"},
        {"no-image.gif", "no picture"},
    });
}

// ---------------------------------------------------------------- writing

kit::Picture WriteAndRead(const kit::Picture& p, const std::string& path)
{
    // The picture is encoded to path and decoded back. A failure on either side is reported with
    // its message, but the read-back picture is still returned, so the caller's checks run on
    // whatever came back.
    std::string error;
    EXPECT_TRUE(EncodeToFile(kit::EncodeGif, p, path, error)) << error;
    kit::Picture back;
    EXPECT_TRUE(DecodeFile(kit::DecodeGif, path, back, error)) << error;
    return back;
}

// Clear pixels read as alpha 0 elsewhere; ours keep a colour there, so
// only the visible ones are compared with the reference.
::testing::AssertionResult VisibleMatch(const kit::Picture& p, const Rgba& ref)
{
    // An unreadable reference fails here too, as its size will not match.
    if (ref.width != p.width || ref.height != p.height)
        return ::testing::AssertionFailure() << "size differs or unreadable";
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // The reference holds four bytes per pixel, R, G, B, A, row after row.
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(y) * p.width + x) * 4;
            // A pixel is clear when it uses the transparent index. Clear must line up with alpha 0
            // in the reference, and colour is compared only for pixels that are not clear.
            const bool clear = p.transparentIndex >= 0 && fixture::IndexAt(p, x, y) == p.transparentIndex;
            if (clear != (q[3] == 0))
                return ::testing::AssertionFailure() << "transparency at " << x << "," << y;
            if (!clear && !(At(p, x, y) == kit::PaletteEntry{q[0], q[1], q[2]}))
                return ::testing::AssertionFailure() << "colour at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

TEST(GifWrite, PaletteDepthsRoundTripWithTheirTransparency)
{
    for (std::uint16_t bpp : {1, 4, 8}) {
        SCOPED_TRACE(bpp);
        kit::Picture p = MakePicture(17, 6, bpp, bpp);
        p.transparentIndex = 1;
        TempDir dir;
        const std::string path = dir.File("p.gif");
        const kit::Picture back = WriteAndRead(p, path);
        EXPECT_EQ(back.bpp, bpp);
        // Palette, depth and transparent index must all survive, so the writer keeps the table as
        // it is instead of rebuilding it.
        EXPECT_EQ(back.palette, p.palette);
        EXPECT_EQ(back.transparentIndex, 1);
        EXPECT_TRUE(SameColours(p, back));
        if (HaveImageMagick()) {
            EXPECT_TRUE(VisibleMatch(back, ImageMagickRead(path)));
        }
#ifdef MORAVEL_HAVE_QT_GUI
        EXPECT_TRUE(VisibleMatch(back, QtRead(path, "gif")));
#endif
    }
}

TEST(GifWrite, ColourPictureWithFewColoursKeepsThemExactly)
{
    // Red takes 10 values from 0 to 225 and green 5 values from 0 to 200, with blue fixed at 7.
    // That makes 50 colours, few enough to go into a table without loss.
    kit::Picture p = MakePicture(30, 20, 24, 4);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            std::uint8_t* px = p.Row(y) + 3 * x;
            px[0] = std::uint8_t((x % 10) * 25); // 10 x 5 = 50 colours
            px[1] = std::uint8_t((y % 5) * 50);
            px[2] = 7;
        }
    p.hasTransparentColor = true;
    // The transparent colour is (0, 0, 7), which is found wherever x % 10 == 0 and y % 5 == 0.
    // Those pixels, and only those, must come back with the transparent index.
    p.transparentColor = p.GetColor(0, 0);
    TempDir dir;
    const kit::Picture back = WriteAndRead(p, dir.File("few.gif"));
    ASSERT_EQ(back.width, p.width);
    ASSERT_GE(back.transparentIndex, 0);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const bool clear = p.GetColor(x, y) == p.transparentColor;
            ASSERT_EQ(back.GetIndex(x, y) == back.transparentIndex, clear) << x << "," << y;
            if (!clear) {
                ASSERT_EQ(back.GetColor(x, y), p.GetColor(x, y)) << x << "," << y;
            }
        }
}

TEST(GifWrite, ManyColoursAreQuantisedCloselyAndAlphaBecomesTransparency)
{
    // A smooth ramp of thousands of colours with a clear corner.
    kit::Picture p;
    // R = 4x, G = 4y and B = 2(x + y) give far more than 256 colours, so the writer must quantise
    // them down to an 8-bit table.
    ASSERT_TRUE(p.Create(64, 64, 24));
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* px = p.Row(y) + 3 * x;
            px[0] = std::uint8_t(x * 4);
            px[1] = std::uint8_t(y * 4);
            px[2] = std::uint8_t((x + y) * 2);
        }
    p.alpha.assign(64 * 64, 255);
    // The top-left 8 x 8 corner gets alpha 10 and the rest 255. The test expects 10 to become
    // transparency and 255 to stay visible.
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            p.alpha[y * 64 + x] = 10;
    TempDir dir;
    const kit::Picture back = WriteAndRead(p, dir.File("q.gif"));
    ASSERT_EQ(back.bpp, 8);
    ASSERT_GE(back.transparentIndex, 0);
    std::set<int> used;
    long long error = 0;
    // Worst-channel differences are summed over the 64 x 64 - 64 = 4032 visible pixels only.
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const bool clear = x < 8 && y < 8;
            ASSERT_EQ(back.GetIndex(x, y) == back.transparentIndex, clear) << x << "," << y;
            if (clear)
                continue;
            used.insert(back.GetIndex(x, y));
            error += fixture::MaxDiff(back.GetColor(x, y), p.GetColor(x, y));
        }
    EXPECT_GT(used.size(), 200u); // the table is put to use
    EXPECT_LT(double(error) / (64 * 64 - 64), 8.0); // mean worst-channel error (about 6)
}

TEST(GifWrite, PaletteAlphaUsesAFreeIndex)
{
    // A 4-bit picture whose pixels use indexes 0 to 2 only, with alpha 0 on pixel (0, 0) alone.
    // The writer must give transparency an index the pixels leave free, here 3, and keep the depth
    // at 4.
    kit::Picture p = MakePicture(10, 4, 4, 9);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            p.SetIndex(x, y, std::uint8_t(x % 3)); // indices 0..2 only
    p.alpha.assign(40, 255);
    p.alpha[0] = 0;
    TempDir dir;
    const kit::Picture back = WriteAndRead(p, dir.File("a.gif"));
    EXPECT_EQ(back.bpp, 4);
    ASSERT_EQ(back.transparentIndex, 3);
    EXPECT_EQ(back.GetIndex(0, 0), 3);
    // The rest of row 0 keeps its colours, so no visible pixel was moved onto the new transparent
    // index.
    for (std::uint32_t x = 1; x < p.width; ++x)
        EXPECT_EQ(back.GetColor(x, 0), p.GetColor(x, 0));
}

} // namespace
