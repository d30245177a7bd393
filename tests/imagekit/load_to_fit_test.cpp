// CxImage::LoadToFit, the preview's load: reduced to the frame and never
// enlarged, turned as shown, the picture's own size reported, at least as
// good as drawing the whole picture into the frame; and the thumbnails that
// files carry.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imagekit/CxImage.h"
#include "imagekit/LoadStop.h"
#include "imagekit/internal/codec.h"
#include "kit_test_support.h"
#include "phone_format_support.h"

namespace {

using kittest::TempDir;
using phonetest::MeanError;

// Detail at several scales: fine stripes that skipping pixels turns into
// noise, over a smooth ramp that lossy coding keeps.
kit::Picture Detailed(std::uint32_t w, std::uint32_t h)
{
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, 24));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.Row(y) + 3 * x;
            const bool stripe = (x / 2 + y / 3) % 2 == 0;
            px[0] = std::uint8_t(x * 200 / w + (stripe ? 40 : 0));
            px[1] = std::uint8_t(y * 200 / h + (stripe ? 0 : 40));
            px[2] = std::uint8_t(((x / 16 + y / 16) % 2) ? 180 : 60);
        }
    return p;
}

// What the window did before: the whole picture decoded, then drawn into
// the frame by keeping whole pixels (srcX = x * W / cx).
kit::Picture NearestCopy(const kit::Picture& whole, std::uint32_t cx, std::uint32_t cy)
{
    kit::Picture out;
    EXPECT_TRUE(out.Create(cx, cy, 24));
    for (std::uint32_t y = 0; y < cy; ++y) {
        const std::uint32_t fromTop = std::uint32_t(std::uint64_t(y) * whole.height / cy);
        const std::uint8_t* src = whole.Row(whole.height - 1 - fromTop);
        std::uint8_t* dst = out.Row(cy - 1 - y);
        for (std::uint32_t x = 0; x < cx; ++x) {
            const std::uint32_t sx = std::uint32_t(std::uint64_t(x) * whole.width / cx);
            std::copy(src + 3 * sx, src + 3 * sx + 3, dst + 3 * x);
        }
    }
    return out;
}

TEST(FitWithin, ReducesToTheFrameWithProportionsKeptAndNeverEnlarges)
{
    const struct {
        std::uint32_t w, h;
        int fw, fh;
        NewSize fit;
    } cases[] = {
        {100, 50, 400, 200, {100, 50}},     // fits: its own size
        {400, 100, 400, 200, {400, 100}},   // as wide as the frame
        {800, 100, 400, 200, {400, 50}},    // too wide
        {100, 400, 400, 200, {50, 200}},    // too tall
        {800, 800, 400, 200, {200, 200}},
        {6000, 4000, 640, 460, {640, 426}},
        {100000, 1, 640, 460, {640, 1}},    // never below a pixel
        {100, 50, 0, 200, {}},              // no frame
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitWithin(c.w, c.h, c.fw, c.fh), c.fit) << c.w << "x" << c.h << " in " << c.fw << "x" << c.fh;
}

struct Format {
    const char* name;
    ImageFormat format;
    kit::EncodeFn encode;
    double slack;   // the codec's own loss, in mean steps
};

class LoadToFit : public ::testing::TestWithParam<Format> {};

// Every reader's way (scaled JPEG and WebP decoding, rows shrunk as they
// come, whole and resampled) against the old whole picture drawn into the
// frame: the same size, and closer to the picture's true average.
TEST_P(LoadToFit, GivesTheFrameSizeAndIsAtLeastAsGoodAsTheWholePictureDrawn)
{
    const Format& f = GetParam();
    TempDir dir;
    const std::string path = dir.File(std::string("big.") + f.name);
    std::string error;
    const kit::Picture source = Detailed(1500, 1000);
    if (!kittest::EncodeToFile(f.encode, source, path, error))
        GTEST_SKIP() << "no encoder: " << error;

    CxImage fitted;
    NewSize own;
    ASSERT_TRUE(fitted.LoadToFit(path.c_str(), f.format, 640, 460, &own)) << fitted.GetLastError();
    EXPECT_EQ(own, (NewSize{1500, 1000}));
    ASSERT_EQ(fitted.GetWidth(), 640u);
    ASSERT_EQ(fitted.GetHeight(), 426u);

    // The truth: the decoded file, area-averaged to the frame size.
    CxImage whole(path.c_str(), f.format);
    ASSERT_TRUE(whole.IsValid());
    const kit::Picture before = NearestCopy(*whole.Picture(), 640, 426);
    ASSERT_TRUE(whole.Resample(640, 426));
    const double now = MeanError(*fitted.Picture(), *whole.Picture());
    const double then = MeanError(before, *whole.Picture());
    EXPECT_LE(now, then + f.slack) << "now " << now << ", before " << then;
    EXPECT_LE(now, 2.0 + f.slack);

    // Smaller than the frame: its own size.
    CxImage small;
    ASSERT_TRUE(small.LoadToFit(path.c_str(), f.format, 2000, 1200, &own));
    EXPECT_EQ(small.GetWidth(), 1500u);
    EXPECT_EQ(small.GetHeight(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Readers, LoadToFit,
                         ::testing::Values(Format{"jpg", CXIMAGE_FORMAT_JPG, kit::EncodeJpeg, 3.0},
                                           Format{"png", CXIMAGE_FORMAT_PNG, kit::EncodePng, 0.0},
                                           Format{"tif", CXIMAGE_FORMAT_TIF, kit::EncodeTiff, 0.0},
                                           Format{"webp", CXIMAGE_FORMAT_WEBP, kit::EncodeWebp, 3.0},
                                           Format{"jxl", CXIMAGE_FORMAT_JXL, kit::EncodeJxl, 3.0},
                                           Format{"heic", CXIMAGE_FORMAT_HEIF, kit::EncodeHeif, 3.0},
                                           Format{"avif", CXIMAGE_FORMAT_AVIF, kit::EncodeAvif, 3.0},
                                           Format{"bmp", CXIMAGE_FORMAT_BMP, kit::EncodeBmp, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Exif\0\0", little-endian TIFF data: IFD0 with the orientation, IFD1
// pointing at a JPEG thumbnail appended behind it (when given).
std::vector<std::uint8_t> ExifBlock(std::uint16_t orientation, const std::vector<std::uint8_t>& thumbnail)
{
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le16 = [&](std::uint32_t v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); };
    const auto le32 = [&](std::uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
    le16(1);                                       // IFD0 at 8: one entry
    le16(0x0112); le16(3); le32(1); le16(orientation); le16(0);   // Orientation, SHORT
    le32(thumbnail.empty() ? 0 : 26);              // IFD1 at 26
    if (!thumbnail.empty()) {
        le16(2);                                   // two entries
        le16(0x0201); le16(4); le32(1); le32(56);  // the thumbnail's offset (after IFD1)
        le16(0x0202); le16(4); le32(1); le32(std::uint32_t(thumbnail.size()));
        le32(0);                                   // no further IFD
        b.insert(b.end(), thumbnail.begin(), thumbnail.end());
    }
    return b;
}

TEST(LoadToFitTurned, APictureTakenOnItsSideIsFittedAsShown)
{
    TempDir dir;
    kit::Picture stored = Detailed(1200, 900);
    stored.exif = ExifBlock(6, {});   // shown turned a quarter: 900 x 1200
    std::string error;
    const std::string path = dir.File("side.jpg");
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, stored, path, error)) << error;
    CxImage fitted;
    NewSize own;
    ASSERT_TRUE(fitted.LoadToFit(path.c_str(), CXIMAGE_FORMAT_JPG, 640, 460, &own));
    EXPECT_EQ(own, (NewSize{1200, 900}));
    // 900 x 1200 in 640 x 460 is 345 x 460 as shown, stored the other way.
    EXPECT_EQ(fitted.GetWidth(), 460u);
    EXPECT_EQ(fitted.GetHeight(), 345u);
    EXPECT_EQ(fitted.GetExifOrientation(), 6);
}

TEST(LoadThumbnail, AJpegsExifThumbnailStandsInForThePicture)
{
    TempDir dir;
    std::string error;
    const std::string thumbPath = dir.File("thumb.jpg");
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, Detailed(160, 120), thumbPath, error)) << error;
    const std::vector<std::uint8_t> thumbnail = kittest::ReadBytes(thumbPath);

    kit::Picture big = Detailed(1600, 1200);
    big.exif = ExifBlock(8, thumbnail);
    const std::string path = dir.File("camera.jpg");
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, big, path, error)) << error;
    CxImage shown;
    NewSize own;
    ASSERT_TRUE(shown.LoadThumbnail(path.c_str(), CXIMAGE_FORMAT_JPG, &own));
    EXPECT_EQ(shown.GetWidth(), 160u);
    EXPECT_EQ(shown.GetHeight(), 120u);
    EXPECT_EQ(own, (NewSize{1600, 1200}));
    EXPECT_EQ(shown.GetExifOrientation(), 8) << "turned as the picture is";

    // No thumbnail, a thumbnail that points outside its block, no file.
    big.exif = ExifBlock(1, {});
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, big, path, error));
    EXPECT_FALSE(shown.LoadThumbnail(path.c_str(), CXIMAGE_FORMAT_JPG, &own));
    EXPECT_FALSE(shown.IsValid());
    big.exif = ExifBlock(1, thumbnail);
    big.exif[6 + 26 + 2 + 8] = 0xF0;   // the offset's low byte: far beyond the block
    big.exif[6 + 26 + 2 + 9] = 0xFF;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, big, path, error));
    EXPECT_FALSE(shown.LoadThumbnail(path.c_str(), CXIMAGE_FORMAT_JPG, &own));
    EXPECT_FALSE(shown.LoadThumbnail(dir.File("none.jpg").c_str(), CXIMAGE_FORMAT_JPG, &own));
    EXPECT_FALSE(shown.LoadThumbnail(thumbPath.c_str(), CXIMAGE_FORMAT_PNG, &own));
}

TEST(LoadThumbnail, AHeifThumbnailItemStandsInForThePicture)
{
    if (!phonetest::Shell("command -v heif-enc"))
        GTEST_SKIP() << "heif-enc (libheif-examples) not installed";
    TempDir dir;
    std::string error;
    const std::string png = dir.File("in.png");
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodePng, Detailed(640, 480), png, error)) << error;
    const std::string with = dir.File("with.heic"), without = dir.File("without.heic");
    ASSERT_TRUE(phonetest::Shell("heif-enc -q 60 -t 128 -o '" + with + "' '" + png + "'"));
    ASSERT_TRUE(phonetest::Shell("heif-enc -q 60 -o '" + without + "' '" + png + "'"));
    CxImage shown;
    NewSize own;
    ASSERT_TRUE(shown.LoadThumbnail(with.c_str(), CXIMAGE_FORMAT_HEIF, &own));
    EXPECT_EQ(shown.GetWidth(), 128u);
    EXPECT_EQ(shown.GetHeight(), 96u);
    EXPECT_EQ(own, (NewSize{640, 480}));
    EXPECT_FALSE(shown.LoadThumbnail(without.c_str(), CXIMAGE_FORMAT_HEIF, &own));
    EXPECT_FALSE(shown.IsValid());
}

TEST(LoadToFitStopped, AStoppedLoadEndsInvalidAndSaysSo)
{
    TempDir dir;
    std::string error;
    const std::string path = dir.File("big.jpg");
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, Detailed(800, 600), path, error)) << error;
    std::atomic<bool> stop{true};
    kit::LoadStopScope scope(&stop);
    CxImage fitted;
    EXPECT_FALSE(fitted.LoadToFit(path.c_str(), CXIMAGE_FORMAT_JPG, 640, 460));
    EXPECT_STREQ(fitted.GetLastError(), kit::kStoppedText);
    stop = false;
    EXPECT_TRUE(fitted.LoadToFit(path.c_str(), CXIMAGE_FORMAT_JPG, 640, 460));
}

} // namespace
