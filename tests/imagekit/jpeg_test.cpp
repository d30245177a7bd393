// The JPEG codec: files of other producers (baseline, progressive, grey,
// Adobe CMYK, densities, EXIF and ICC), round trips within a tolerance,
// metadata kept, the palette refusal, and broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cmath>

#include "imagekit/CxImage.h"

#include "codec_fixture_pixels.h"
#include "kit_test_support.h"

namespace {

using namespace kittest;
using fixture::At;

// Largest channel difference between a picture and a reference reading.
int MaxDiffToRgba(const kit::Picture& p, const Rgba& ref)
{
    // A size mismatch or an empty reading, such as one where ImageMagick produced nothing, returns
    // 1000. No channel difference can reach that, since the largest is 255, so every tolerance
    // check fails.
    if (ref.pixels.empty() || ref.width != p.width || ref.height != p.height)
        return 1000;
    int worst = 0;
    for (std::uint32_t row = 0; row < p.height; ++row)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // The reference holds four bytes per pixel, row by row, and the alpha byte is ignored.
            // For example, x=2 in row 1 of a 10-wide picture starts at byte (1 * 10 + 2) * 4 = 48.
            const std::uint8_t* q = ref.pixels.data() + (std::size_t(row) * p.width + x) * 4;
            worst = std::max(worst, fixture::MaxDiff(At(p, x, row), {q[0], q[1], q[2]}));
        }
    return worst;
}

// Compares against fixture::Rgb, the colours the sample files were made from, over the fixture's
// kWidth x kHeight area only.
int MaxDiffToFormula(const kit::Picture& p)
{
    int worst = 0;
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x)
            worst = std::max(worst, fixture::MaxDiff(At(p, x, y), fixture::Rgb(x, y)));
    return worst;
}

// One JPEG sample: its file under jpeg/valid, the depth it must decode to, and the largest channel
// difference allowed against the formula.
struct JpegFixture {
    const char* name;
    std::uint16_t bpp;
    int formulaTolerance; // against the source pixels (quality 95, chroma subsampled)
};

class JpegFixtures : public ::testing::TestWithParam<JpegFixture> {};

// Every sample must report quality 75. The formula check applies only to 24-bit results, so
// grey.jpg, at 8 bits, is checked against its levels in a separate test.
TEST_P(JpegFixtures, ReadsLikeImageMagick)
{
    const JpegFixture& f = GetParam();
    const kit::Picture p = DecodeFixture(kit::DecodeJpeg, "jpeg", std::string("valid/") + f.name);
    ASSERT_EQ(p.bpp, f.bpp);
    EXPECT_EQ(p.width, fixture::kWidth);
    EXPECT_EQ(p.height, fixture::kHeight);
    EXPECT_EQ(p.jpegQuality, 75);
    if (f.bpp == 24) {
        EXPECT_LE(MaxDiffToFormula(p), f.formulaTolerance);
    }
    // Both sit on libjpeg; only the CMYK conversion may round differently.
    if (HaveImageMagick()) {
        EXPECT_LE(MaxDiffToRgba(p, ImageMagickRead(DataPath(std::string("jpeg/valid/") + f.name))), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegFixtures,
    ::testing::Values(JpegFixture{"rgb-baseline.jpg", 24, 40}, JpegFixture{"rgb-progressive.jpg", 24, 40},
                      JpegFixture{"cmyk-adobe.jpg", 24, 40}, JpegFixture{"grey.jpg", 8, 0},
                      JpegFixture{"rgb-50dpcm.jpg", 24, 40}),
    FixtureParamName());

// Grey pixels are read as palette indices, so each index must lie within 6 of fixture::Grey at the
// same point.
TEST(JpegRead, GreyHasAGreyPaletteAndTheSourceLevels)
{
    const kit::Picture p = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/grey.jpg");
    EXPECT_TRUE(p.IsGreyPalette());
    int worst = 0;
    for (unsigned y = 0; y < fixture::kHeight; ++y)
        for (unsigned x = 0; x < fixture::kWidth; ++x)
            worst = std::max(worst, std::abs(fixture::IndexAt(p, x, y) - fixture::Grey(x, y)));
    EXPECT_LE(worst, 6);
}

// 50 dots per centimetre times 2.54 is 127 dots per inch.
TEST(JpegRead, DensityInDotsPerCentimetreBecomesDotsPerInch)
{
    const kit::Picture p = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-50dpcm.jpg");
    EXPECT_EQ(p.dpiX, 127);
    EXPECT_EQ(p.dpiY, 127);
}

TEST(JpegRead, KeepsExifAndIcc)
{
    // The orientation tag is kept, not applied: the pixels stay as stored.
    const kit::Picture exif = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-exif.jpg");
    EXPECT_LE(MaxDiffToFormula(exif), 40);
    ASSERT_GE(exif.exif.size(), 6u);
    // The string is built with length 6 so that the two NUL bytes after "Exif" are compared too.
    EXPECT_EQ(std::string(exif.exif.begin(), exif.exif.begin() + 6), std::string("Exif\0\0", 6));
    const kit::Picture icc = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-icc.jpg");
    // The profile read from the JPEG must match, byte for byte, the profile file kept with the PNG
    // samples.
    EXPECT_EQ(icc.icc, ReadBytes(DataPath("png/valid/rgb.icc")));
}

// Each pair gives a broken file under jpeg/malformed and a text for the message it must fail with.
TEST(JpegRead, BrokenFilesFailWithAMessage)
{
    ExpectMalformedFail(kit::DecodeJpeg, "jpeg", {
        {"truncated.jpg", "truncated"},
        {"truncated-progressive.jpg", "JPEG"},
        // Beyond the largest picture held whole, with a few bytes of data:
        // cut short, as the one-pass read finds it.
        {"huge-dimensions.jpg", "truncated"},
        {"no-scan.jpg", "JPEG"},
    });
}

TEST(JpegRead, AMissingEndMarkerAloneIsNotTruncation)
{
    // The valid file, minus its last two bytes, must decode to the same colours as the whole file.
    std::vector<std::uint8_t> bytes = ReadBytes(DataPath("jpeg/valid/rgb-baseline.jpg"));
    ASSERT_GE(bytes.size(), 2u);
    bytes.resize(bytes.size() - 2); // drop FF D9
    kit::Picture p;
    std::string error;
    ASSERT_TRUE(kit::DecodeJpeg(bytes, p, error)) << error;
    EXPECT_TRUE(SameColours(p, DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-baseline.jpg")));
}

// ---------------------------------------------------------------- writing

// A smooth picture, the kind JPEG keeps well.
kit::Picture Smooth(std::uint32_t w, std::uint32_t h, std::uint16_t bpp)
{
    // In 24 bits, R = 4x, G = 3y + x and B = 200 - 2y, each cut to a byte. For example, (10, 5)
    // gives 40, 25, 190. In 8 bits the index is 3x + y over a grey ramp, so each index equals its
    // grey level.
    kit::Picture p;
    EXPECT_TRUE(p.Create(w, h, bpp));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            if (bpp == 24) {
                std::uint8_t* px = p.Row(y) + 3 * x;
                px[0] = std::uint8_t(x * 4);
                px[1] = std::uint8_t(y * 3 + x);
                px[2] = std::uint8_t(200 - y * 2);
            } else {
                p.SetIndex(x, y, std::uint8_t(x * 3 + y));
            }
        }
    if (bpp == 8)
        for (unsigned i = 0; i < 256; ++i)
            p.palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    return p;
}

// Reads only within a's size, so callers assert that both pictures are the same size first.
int MaxDiffPictures(const kit::Picture& a, const kit::Picture& b)
{
    int worst = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x)
            worst = std::max(worst, fixture::MaxDiff(a.GetColor(x, y), b.GetColor(x, y)));
    return worst;
}

// Each depth is written at quality 95 and must come back at the same depth and size, within 8 of
// the source. It must also lie within 1 of ImageMagick's and Qt's readings of the same file.
TEST(JpegWrite, RoundTripsColourAndGreyWithinTolerance)
{
    for (std::uint16_t bpp : {24, 8}) {
        SCOPED_TRACE(bpp);
        kit::Picture p = Smooth(40, 33, bpp);
        p.jpegQuality = 95;
        TempDir dir;
        const std::string path = dir.File("out.jpg");
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, path, error)) << error;
        kit::Picture back;
        ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, path, back, error)) << error;
        ASSERT_EQ(back.bpp, bpp);
        ASSERT_EQ(back.width, p.width);
        ASSERT_EQ(back.height, p.height);
        EXPECT_LE(MaxDiffPictures(p, back), 8);
        if (HaveImageMagick()) {
            EXPECT_LE(MaxDiffToRgba(back, ImageMagickRead(path)), 1);
        }
#ifdef MORAVEL_HAVE_QT_GUI
        EXPECT_LE(MaxDiffToRgba(back, QtRead(path, "jpeg")), 1);
#endif
    }
}

TEST(JpegWrite, UsesTheStoredQuality)
{
    kit::Picture p = MakePicture(64, 64, 24, 3); // noise: size follows quality
    TempDir dir;
    std::string error;
    p.jpegQuality = 20;
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, dir.File("low.jpg"), error)) << error;
    p.jpegQuality = 95;
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, dir.File("high.jpg"), error)) << error;
    // A file at quality 20 must be less than half the size of the same picture at quality 95.
    EXPECT_LT(ReadBytes(dir.File("low.jpg")).size() * 2, ReadBytes(dir.File("high.jpg")).size());
    if (HaveImageMagick()) {
        // identify's %Q prints the quality it estimates from the file's tables; the path is quoted
        // for the shell.
        std::FILE* q = popen(("identify-im6.q16 -format %Q '" + dir.File("low.jpg") + "'").c_str(), "r");
        ASSERT_NE(q, nullptr);
        int quality = 0;
        EXPECT_EQ(std::fscanf(q, "%d", &quality), 1);
        pclose(q);
        EXPECT_EQ(quality, 20);
    }
}

// The EXIF comes from the sample, the profile from the PNG sample file, and the densities differ,
// so that swapping X and Y would be caught.
TEST(JpegWrite, KeepsDensityExifAndIcc)
{
    kit::Picture p = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-exif.jpg");
    p.icc = ReadBytes(DataPath("png/valid/rgb.icc"));
    p.dpiX = 300;
    p.dpiY = 200;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, dir.File("meta.jpg"), error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, dir.File("meta.jpg"), back, error)) << error;
    EXPECT_EQ(back.exif, p.exif);
    EXPECT_EQ(back.icc, p.icc);
    EXPECT_EQ(back.dpiX, 300);
    EXPECT_EQ(back.dpiY, 200);
    if (HaveImageMagick()) {
        // ImageMagick finds the orientation tag of the kept EXIF block.
        std::FILE* q = popen(("identify-im6.q16 -format %[orientation] '" + dir.File("meta.jpg") + "'").c_str(), "r");
        ASSERT_NE(q, nullptr);
        char text[64] = {};
        EXPECT_NE(std::fgets(text, sizeof text, q), nullptr);
        pclose(q);
        EXPECT_EQ(std::string(text), "RightTop");
    }
}

// A JPEG segment's length field is 16 bits, so a 150000-byte profile must be split over at least
// three segments. The bytes from index 292 on are filled with i * 7 cut to a byte, so pieces
// joined in the wrong order would not compare equal.
TEST(JpegWrite, ALargeProfileSpansSeveralSegmentsAndComesBackWhole)
{
    kit::Picture p = Smooth(16, 16, 24);
    p.icc = ReadBytes(DataPath("png/valid/rgb.icc"));
    p.icc.resize(150000);
    for (std::size_t i = 292; i < p.icc.size(); ++i)
        p.icc[i] = std::uint8_t(i * 7);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, dir.File("big.jpg"), error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, dir.File("big.jpg"), back, error)) << error;
    EXPECT_EQ(back.icc, p.icc);
}

// A colour palette is refused with this exact text, while an 8-bit grey ramp is written and read
// back as 8-bit.
TEST(JpegWrite, RefusesColourPalettesButWritesGreyOnes)
{
    TempDir dir;
    std::string error;
    kit::Picture colour = MakePicture(8, 8, 8, 5);
    EXPECT_FALSE(EncodeToFile(kit::EncodeJpeg, colour, dir.File("c.jpg"), error));
    EXPECT_EQ(error, "JPEG can save only RGB or GreyScale images");

    const kit::Picture grey = Smooth(8, 8, 8);
    error.clear();
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, grey, dir.File("g.jpg"), error)) << error;
    kit::Picture back;
    ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, dir.File("g.jpg"), back, error)) << error;
    EXPECT_EQ(back.bpp, 8);
}

// Grey is any palette whose entries are grey, not only the 256-level ramp:
// black and white, 16 levels, a grey palette in any order.
TEST(JpegWrite, AnyPaletteOfGreyEntriesIsWrittenAsGrey)
{
    // Three grey palettes: two levels in 1 bit, sixteen levels at multiples of 17 (0 to 255), and
    // a reversed 256-level ramp. Each must be accepted and read back as 8-bit grey.
    TempDir dir;
    kit::Picture bw = MakePicture(16, 8, 1, 3);
    bw.palette = {{0, 0, 0}, {255, 255, 255}};
    kit::Picture grey16 = MakePicture(16, 8, 4, 4);
    for (unsigned i = 0; i < 16; ++i)
        grey16.palette[i] = {std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)};
    kit::Picture shuffled = MakePicture(16, 8, 8, 6);
    for (unsigned i = 0; i < 256; ++i)
        shuffled.palette[i] = {std::uint8_t(255 - i), std::uint8_t(255 - i), std::uint8_t(255 - i)};
    for (const kit::Picture* p : {&bw, &grey16, &shuffled}) {
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, *p, dir.File("g.jpg"), error)) << p->bpp << ": " << error;
        kit::Picture back;
        ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, dir.File("g.jpg"), back, error)) << error;
        ASSERT_EQ(back.bpp, 8);
        // Black and white edges ring at quality 75; the levels stay near.
        int worst = 0;
        // Only the red channel is compared, since the palettes are grey. The tolerance is 128 for
        // the 1-bit picture and 64 for the others.
        for (std::uint32_t y = 0; y < p->height; ++y)
            for (std::uint32_t x = 0; x < p->width; ++x)
                worst = std::max(worst, std::abs(int(p->GetColor(x, y).r) - int(back.GetColor(x, y).r)));
        EXPECT_LT(worst, p->bpp == 1 ? 128 : 64) << p->bpp;
    }
    kit::Picture almost = grey16;
    // Entry 3 is 51,51,51; flipping the low blue bit gives 51,51,50, which is enough to refuse the
    // whole palette.
    almost.palette[3].b ^= 1;   // one entry off grey
    std::string error;
    EXPECT_FALSE(EncodeToFile(kit::EncodeJpeg, almost, dir.File("c.jpg"), error));
    EXPECT_EQ(error, "JPEG can save only RGB or GreyScale images");
}

// The resampling job's road: load, make smaller, save over the source.
TEST(JpegThroughCxImage, AResizedPhotoKeepsItsMetadataAndQuality)
{
    // The file is written with EXIF, profile and 240 dpi but without setting jpegQuality, yet
    // CxImage must report 75. After halving the size and saving over the same path, EXIF, profile,
    // density and quality 75 must all survive.
    TempDir dir;
    const std::string path = dir.File("photo.jpg");
    {
        kit::Picture p = Smooth(64, 48, 24);
        p.exif = DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-exif.jpg").exif;
        p.icc = ReadBytes(DataPath("png/valid/rgb.icc"));
        p.dpiX = p.dpiY = 240;
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, p, path, error)) << error;
    }
    CxImage img(path.c_str(), CXIMAGE_FORMAT_JPG);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    EXPECT_EQ(img.GetJpegQuality(), 75);
    ASSERT_TRUE(img.Resample(32, 24, 0));
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_JPG)) << img.GetLastError();

    kit::Picture back;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodeJpeg, path, back, error)) << error;
    EXPECT_EQ(back.width, 32u);
    EXPECT_EQ(back.height, 24u);
    EXPECT_EQ(back.exif, DecodeFixture(kit::DecodeJpeg, "jpeg", "valid/rgb-exif.jpg").exif);
    EXPECT_EQ(back.icc, ReadBytes(DataPath("png/valid/rgb.icc")));
    EXPECT_EQ(back.dpiX, 240);
    if (HaveImageMagick()) {
        std::FILE* q = popen(("identify-im6.q16 -format %Q '" + path + "'").c_str(), "r");
        ASSERT_NE(q, nullptr);
        int quality = 0;
        EXPECT_EQ(std::fscanf(q, "%d", &quality), 1);
        pclose(q);
        EXPECT_EQ(quality, 75);
    }
}

TEST(JpegThroughCxImage, SavingAColourPaletteAsJpegFailsWithTheText)
{
    // A palette picture from a GIF, saved through CxImage as JPEG, must fail with the encoder's
    // own text.
    CxImage img(DataPath("gif/valid/palette4.gif").c_str(), CXIMAGE_FORMAT_GIF);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    TempDir dir;
    EXPECT_FALSE(img.Save(dir.File("x.jpg").c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_STREQ(img.GetLastError(), "JPEG can save only RGB or GreyScale images");
}

} // namespace
