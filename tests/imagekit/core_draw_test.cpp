#include <gtest/gtest.h>


#include "imagekit/CxImage.h"
#include "imagekit/PixelBuffer.h"
#include "kit_test_support.h"

namespace {

// The pixel at (x, y) of the buffer.
std::uint32_t Px(const CPixelBuffer& b, int x, int y) { return b.At(x, y); }

// How many pixels of the buffer hold anything.
int Drawn(const CPixelBuffer& b)
{
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += b.At(x, y) != 0;
    return n;
}

// A 2 x 2 palette picture, top row red and green, bottom row blue and white.
std::unique_ptr<CxImage> TwoByTwo(const std::string& dir)
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(2, 2, 4));
    p.palette[0] = {255, 0, 0};
    p.palette[1] = {0, 255, 0};
    p.palette[2] = {0, 0, 255};
    p.palette[3] = {255, 255, 255};
    p.SetIndex(0, 1, 0);
    p.SetIndex(1, 1, 1);
    p.SetIndex(0, 0, 2);
    p.SetIndex(1, 0, 3);
    std::string error;
    EXPECT_TRUE(kittest::EncodeToFile(kit::EncodeBmp, p, dir + "/p.bmp", error));
    return std::make_unique<CxImage>((dir + "/p.bmp").c_str(), CXIMAGE_FORMAT_BMP);
}

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

TEST(Draw2, NothingToDrawReturnsZero)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    CPixelBuffer s;
    ASSERT_TRUE(s.Create(100, 100));
    CxImage invalid;
    EXPECT_EQ(invalid.Draw2(&s, 0, 0, 10, 10), 0);
    EXPECT_EQ(img->Draw2(nullptr, 0, 0, 10, 10), 0);
    EXPECT_EQ(img->Draw2(&s, 0, 0, 0, 10), 0);
    EXPECT_EQ(img->Draw2(&s, 0, 0, 10, 0), 0);
    EXPECT_EQ(Drawn(s), 0);
    CPixelBuffer empty;
    EXPECT_FALSE(empty.Create(0, 5));
    EXPECT_EQ(img->Draw2(&empty, 0, 0, 10, 10), 1) << "nothing visible is no failure";
}

TEST(Draw2, NegativeSizeMeansThePicturesOwnTopRowFirst)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    CPixelBuffer s;
    ASSERT_TRUE(s.Create(100, 100));
    EXPECT_EQ(img->Draw2(&s, 5, 7, -1, -3), 1);
    ASSERT_EQ(Drawn(s), 4);
    EXPECT_EQ(Px(s, 5, 7), kRed);
    EXPECT_EQ(Px(s, 6, 7), kGreen);
    EXPECT_EQ(Px(s, 5, 8), kBlue);
    EXPECT_EQ(Px(s, 6, 8), kWhite);
}

TEST(Draw2, StretchRepeatsWholePixelsAndStaysInsideTheBuffer)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    // 2 x 2 stretched to 6 x 4 at (-2, -1) of an 8 x 9 buffer: its
    // columns 2..5 and rows 1..3 land in the buffer's 0..3 and 0..2.
    CPixelBuffer s;
    ASSERT_TRUE(s.Create(8, 9));
    EXPECT_EQ(img->Draw2(&s, -2, -1, 6, 4), 1);
    EXPECT_EQ(Drawn(s), 4 * 3);
    EXPECT_EQ(Px(s, 0, 0), kRed);
    EXPECT_EQ(Px(s, 1, 0), kGreen);
    EXPECT_EQ(Px(s, 3, 0), kGreen);
    EXPECT_EQ(Px(s, 0, 1), kBlue);
    EXPECT_EQ(Px(s, 3, 2), kWhite);
    EXPECT_EQ(Px(s, 4, 0), 0u);
    // Wholly outside the buffer: nothing drawn, still a success.
    CPixelBuffer off;
    ASSERT_TRUE(off.Create(10, 10));
    EXPECT_EQ(img->Draw2(&off, 20, 0, 6, 4), 1);
    EXPECT_EQ(img->Draw2(&off, -6, 0, 6, 4), 1);
    EXPECT_EQ(Drawn(off), 0);
}

TEST(Draw2, TransparentIndexAndAlphaPlane)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    img->Picture()->transparentIndex = 1;
    // Over a buffer filled with grey: the transparent index leaves it.
    constexpr std::uint32_t kGrey = 0xFF808080;
    CPixelBuffer s;
    ASSERT_TRUE(s.Create(10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            s.At(x, y) = kGrey;
    img->Draw2(&s, 0, 0, -1, -1);
    EXPECT_EQ(Px(s, 1, 0), kGrey);   // green is the transparent index
    EXPECT_EQ(Px(s, 0, 0), kRed);

    // An alpha plane over a clear buffer keeps its alpha; over grey it blends.
    img->Picture()->transparentIndex = -1;
    img->Picture()->alpha = {10, 20,     // bottom row
                             30, 255};   // top row
    CPixelBuffer t;
    ASSERT_TRUE(t.Create(10, 10));
    img->Draw2(&t, 0, 0, -1, -1);
    EXPECT_EQ(Px(t, 0, 0), 0x1EFF0000u);
    EXPECT_EQ(Px(t, 1, 1), 0x14FFFFFFu);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            s.At(x, y) = kGrey;
    img->Draw2(&s, 0, 0, -1, -1);
    EXPECT_EQ(Px(s, 1, 0), kGreen);      // opaque
    // Red at 30 / 255 over grey: 128 + (255 - 128) * 30 / 255 red, the rest 128 * 225 / 255.
    EXPECT_EQ(Px(s, 0, 0), 0xFF8F7171u);
}

TEST(Draw2, TransparentColourOfATrueColourPicture)
{
    kittest::TempDir dir;
    kit::Picture p = kittest::MakePicture(3, 1, 24);
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeBmp, p, dir.File("c.bmp"), error));
    CxImage img(dir.File("c.bmp").c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid());
    img.Picture()->hasTransparentColor = true;
    img.Picture()->transparentColor = p.GetColor(1, 0);
    CPixelBuffer s;
    ASSERT_TRUE(s.Create(10, 10));
    ASSERT_EQ(img.Draw2(&s, 0, 0, -1, -1), 1);
    EXPECT_EQ(Px(s, 0, 0) >> 24, 255u);
    EXPECT_EQ(Px(s, 1, 0), 0u);   // not drawn
}

} // namespace
