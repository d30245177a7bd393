#include <gtest/gtest.h>

#include <map>

#include "imagekit/CxImage.h"
#include "imagekit/DrawSurface.h"
#include "kit_test_support.h"

namespace {

// A device that records every pixel handed to it.
class RecordingSurface : public CDrawSurface {
public:
    RecordingSurface(int x, int y, int w, int h) : m_x(x), m_y(y), m_w(w), m_h(h) {}
    void GetClipBox(int& x, int& y, int& w, int& h) const override
    {
        x = m_x;
        y = m_y;
        w = m_w;
        h = m_h;
    }
    void DrawArgb(const std::uint32_t* pixels, int width, int height, int x, int y) override
    {
        ++calls;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                drawn[{x + c, y + r}] = pixels[r * width + c];
    }
    std::map<std::pair<int, int>, std::uint32_t> drawn;
    int calls = 0;

private:
    int m_x, m_y, m_w, m_h;
};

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
    RecordingSurface s(0, 0, 100, 100);
    CxImage invalid;
    EXPECT_EQ(invalid.Draw2(&s, 0, 0, 10, 10), 0);
    EXPECT_EQ(img->Draw2(nullptr, 0, 0, 10, 10), 0);
    EXPECT_EQ(img->Draw2(&s, 0, 0, 0, 10), 0);
    EXPECT_EQ(img->Draw2(&s, 0, 0, 10, 0), 0);
    EXPECT_EQ(s.calls, 0);
}

TEST(Draw2, NegativeSizeMeansThePicturesOwnTopRowFirst)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    RecordingSurface s(0, 0, 100, 100);
    EXPECT_EQ(img->Draw2(&s, 5, 7, -1, -3), 1);
    ASSERT_EQ(s.drawn.size(), 4u);
    EXPECT_EQ((s.drawn[{5, 7}]), kRed);
    EXPECT_EQ((s.drawn[{6, 7}]), kGreen);
    EXPECT_EQ((s.drawn[{5, 8}]), kBlue);
    EXPECT_EQ((s.drawn[{6, 8}]), kWhite);
}

TEST(Draw2, StretchRepeatsWholePixelsAndStaysInsideTheClipBox)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    // 2 x 2 stretched to 6 x 4; the device shows only x 2..9, y 1..9.
    RecordingSurface s(2, 1, 8, 9);
    EXPECT_EQ(img->Draw2(&s, 0, 0, 6, 4), 1);
    EXPECT_EQ(s.drawn.size(), 4u * 3u);   // columns 2..5, rows 1..3
    EXPECT_EQ((s.drawn[{2, 1}]), kRed);
    EXPECT_EQ((s.drawn[{3, 1}]), kGreen);
    EXPECT_EQ((s.drawn[{5, 1}]), kGreen);
    EXPECT_EQ((s.drawn[{2, 2}]), kBlue);
    EXPECT_EQ((s.drawn[{5, 3}]), kWhite);
    EXPECT_EQ(s.drawn.count({1, 1}), 0u);
    // Wholly outside the device: nothing handed over, still a success.
    RecordingSurface off(100, 100, 10, 10);
    EXPECT_EQ(img->Draw2(&off, 0, 0, 6, 4), 1);
    EXPECT_EQ(off.calls, 0);
}

TEST(Draw2, TransparentIndexAndAlphaPlane)
{
    kittest::TempDir dir;
    auto img = TwoByTwo(dir.Path());
    img->Picture()->transparentIndex = 1;
    RecordingSurface s(0, 0, 10, 10);
    img->Draw2(&s, 0, 0, -1, -1);
    EXPECT_EQ((s.drawn[{1, 0}]) >> 24, 0u);   // green is the transparent index
    EXPECT_EQ((s.drawn[{0, 0}]), kRed);

    img->Picture()->transparentIndex = -1;
    img->Picture()->alpha = {10, 20,    // bottom row
                             30, 40};   // top row
    RecordingSurface t(0, 0, 10, 10);
    img->Draw2(&t, 0, 0, -1, -1);
    EXPECT_EQ((t.drawn[{0, 0}]), 0x1EFF0000u);
    EXPECT_EQ((t.drawn[{1, 1}]), 0x14FFFFFFu);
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
    RecordingSurface s(0, 0, 10, 10);
    ASSERT_EQ(img.Draw2(&s, 0, 0, -1, -1), 1);
    EXPECT_EQ((s.drawn[{0, 0}]) >> 24, 255u);
    EXPECT_EQ((s.drawn[{1, 0}]) >> 24, 0u);
}

} // namespace
