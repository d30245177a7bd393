// AVIF reader and writer, checked against libavif's own tools: files made
// by avifenc at test time are read as avifdec reads them, and what we
// write is read back by avifdec (and by libheif's heif-convert for the
// metadata).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit_test_support.h"
#include "phone_format_support.h"

namespace {

using kittest::TempDir;
using namespace phonetest;

bool HaveAvifTools() { return Shell("command -v avifenc") && Shell("command -v avifdec"); }

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A PNG of `p` through our own writer, for the encoders to read.
std::string WritePng(const TempDir& dir, const kit::Picture& p, const std::string& name)
{
    std::string error;
    const std::string path = dir.File(name);
    EXPECT_TRUE(kittest::EncodeToFile(kit::EncodePng, p, path, error)) << error;
    return path;
}

class AvifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveAvifTools())
            GTEST_SKIP() << "avifenc/avifdec (libavif-bin) not installed";
    }
    TempDir dir;
};

// avifenc files of each depth, with and without alpha, read as avifdec
// reads them. 8-bit files are converted by the same libavif code and must
// match exactly; deeper ones come from avifdec as 16-bit PNG, rounded to 8
// bits once more by the PNG reader, so they may differ by 1.
struct DepthCase {
    const char* name;
    int depth;
    bool alpha;
    int tolerance;
};

class AvifDecodeTest : public AvifTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(AvifDecodeTest, MatchesAvifdec)
{
    const DepthCase c = GetParam();
    const kit::Picture source = Ramp(37, 21, c.alpha);
    const std::string png = WritePng(dir, source, "in.png");
    const std::string avif = dir.File("in.avif");
    ASSERT_TRUE(Shell("avifenc -s 10 -d " + std::to_string(c.depth) + " '" + png + "' '" + avif + "'"));
    ASSERT_TRUE(Shell("avifdec '" + avif + "' '" + dir.File("ref.png") + "'"));

    const kit::Picture ours = kittest::DecodeOrFail(kit::DecodeAvif, avif);
    const kit::Picture ref = kittest::DecodeOrFail(kit::DecodePng, dir.File("ref.png"));
    EXPECT_EQ(ours.bpp, 24);
    EXPECT_EQ(ours.HasAlpha(), c.alpha);
    const Difference d = Compare(ours, ref);
    EXPECT_LE(d.colour, c.tolerance);
    EXPECT_LE(d.alpha, c.tolerance);
    // avifenc keeps alpha without loss by default.
    if (c.alpha) {
        EXPECT_LE(Compare(ours, source).alpha, c.tolerance);
    }
    EXPECT_FALSE(ours.lossless);
}

INSTANTIATE_TEST_SUITE_P(Depths, AvifDecodeTest,
                         ::testing::Values(DepthCase{"rgb8", 8, false, 0}, DepthCase{"rgba8", 8, true, 0},
                                           DepthCase{"rgb10", 10, false, 1}, DepthCase{"rgba12", 12, true, 1}),
                         kittest::FixtureParamName());

// An image sequence shows its first picture.
TEST_F(AvifTest, SequenceGivesTheFirstPicture)
{
    kit::Picture red, blue;
    ASSERT_TRUE(red.Create(24, 16, 24));
    ASSERT_TRUE(blue.Create(24, 16, 24));
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            red.Row(y)[3 * x + 2] = 255;
            blue.Row(y)[3 * x] = 255;
        }
    const std::string a = WritePng(dir, red, "a.png"), b = WritePng(dir, blue, "b.png");
    ASSERT_TRUE(Shell("avifenc -s 10 '" + a + "' '" + b + "' '" + dir.File("seq.avif") + "'"));
    const kit::Picture p = kittest::DecodeOrFail(kit::DecodeAvif, dir.File("seq.avif"));
    ASSERT_EQ(p.width, 24u);
    const kit::PaletteEntry c = p.GetColor(12, 8);
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.b, 60);
}

// What we write, avifdec reads: same size, alpha kept exactly, colours
// within what lossy coding of a smooth ramp at quality 75 costs; our own
// reader agrees with avifdec exactly.
struct WriteCase {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t bpp;
    bool alpha;
};

class AvifWriteTest : public AvifTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(AvifWriteTest, AvifdecReadsWhatWeWrite)
{
    const WriteCase c = GetParam();
    kit::Picture p = c.bpp == 24 ? Ramp(c.width, c.height, c.alpha) : kittest::MakePicture(c.width, c.height, c.bpp);
    const std::string path = dir.File("out.avif");
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeAvif, p, path, error)) << error;
    ASSERT_TRUE(Shell("avifdec '" + path + "' '" + dir.File("back.png") + "'"));
    const kit::Picture back = kittest::DecodeOrFail(kit::DecodePng, dir.File("back.png"));
    const kit::Picture ours = kittest::DecodeOrFail(kit::DecodeAvif, path);

    EXPECT_EQ(Compare(ours, back).colour, 0);
    const Difference d = Compare(back, p);
    EXPECT_EQ(back.HasAlpha(), c.alpha);
    EXPECT_EQ(d.alpha, 0);
    // A few pixels share their chroma with clear ones; only bigger ramps
    // say anything about the quality.
    if (c.bpp == 24 && c.width >= 16) {
        EXPECT_LT(d.mean, 2.0);
        EXPECT_LT(d.colour, 40);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, AvifWriteTest,
                         ::testing::Values(WriteCase{"rgb", 64, 48, 24, false}, WriteCase{"rgba", 64, 48, 24, true},
                                           WriteCase{"odd_size", 33, 17, 24, false},
                                           WriteCase{"one_pixel", 1, 1, 24, false},
                                           WriteCase{"tiny_alpha", 3, 2, 24, true},
                                           WriteCase{"palette", 20, 10, 8, false}),
                         kittest::FixtureParamName());

// A lower quality makes a smaller file.
TEST_F(AvifTest, QualitySetsTheQuantizer)
{
    kit::Picture p = kittest::MakePicture(64, 64, 24, 7);
    std::string error;
    p.jpegQuality = 95;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeAvif, p, dir.File("hi.avif"), error)) << error;
    p.jpegQuality = 30;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeAvif, p, dir.File("lo.avif"), error)) << error;
    EXPECT_LT(kittest::ReadBytes(dir.File("lo.avif")).size() * 2, kittest::ReadBytes(dir.File("hi.avif")).size());
}

// EXIF and ICC reach the picture as JPEG carries them, whether avifenc was
// given the TIFF data alone or with JPEG's "Exif\0\0" in front; our writer
// stores them so that libheif's reader hands them on to a JPEG.
TEST_F(AvifTest, ExifAndIccAreCarried)
{
    const std::vector<std::uint8_t> exif = MakeExif();
    const std::vector<std::uint8_t> icc = kittest::ReadBytes(kittest::DataPath("png/valid/rgb.icc"));
    ASSERT_FALSE(icc.empty());
    const std::string png = WritePng(dir, Ramp(32, 24, false), "in.png");
    WriteBytes(dir.File("icc.bin"), icc);
    WriteBytes(dir.File("app1.bin"), exif);
    WriteBytes(dir.File("tiff.bin"), std::vector<std::uint8_t>(exif.begin() + 6, exif.end()));

    for (const char* given : {"app1.bin", "tiff.bin"}) {
        SCOPED_TRACE(given);
        const std::string avif = dir.File(std::string(given) + ".avif");
        ASSERT_TRUE(Shell("avifenc -s 10 --exif '" + dir.File(given) + "' --icc '" + dir.File("icc.bin") + "' '" + png
                        + "' '" + avif + "'"));
        const kit::Picture p = kittest::DecodeOrFail(kit::DecodeAvif, avif);
        EXPECT_EQ(p.exif, exif);
        EXPECT_EQ(p.icc, icc);
    }

    kit::Picture p = Ramp(32, 24, false);
    p.exif = exif;
    p.icc = icc;
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeAvif, p, dir.File("meta.avif"), error)) << error;
    const kit::Picture again = kittest::DecodeOrFail(kit::DecodeAvif, dir.File("meta.avif"));
    EXPECT_EQ(again.exif, exif);
    EXPECT_EQ(again.icc, icc);
    if (Shell("command -v heif-convert")) {
        ASSERT_TRUE(Shell("heif-convert '" + dir.File("meta.avif") + "' '" + dir.File("meta.jpg") + "'"));
        const kit::Picture jpeg = kittest::DecodeOrFail(kit::DecodeJpeg, dir.File("meta.jpg"));
        EXPECT_EQ(jpeg.exif, exif);
        EXPECT_EQ(jpeg.icc, icc);
    }
}

// Broken input fails with a message and no picture: nothing, garbage, a
// file cut short, and a file whose container claims a side beyond the
// kit's limit (refused before any pixel is decoded).
TEST_F(AvifTest, BrokenFilesFailCleanly)
{
    const std::string png = WritePng(dir, Ramp(40, 30, true), "in.png");
    ASSERT_TRUE(Shell("avifenc -s 10 '" + png + "' '" + dir.File("good.avif") + "'"));
    const std::vector<std::uint8_t> good = kittest::ReadBytes(dir.File("good.avif"));
    ASSERT_GT(good.size(), 64u);

    std::vector<std::uint8_t> huge = good;
    const char ispe[] = "ispe";
    auto at = std::search(huge.begin(), huge.end(), ispe, ispe + 4);
    ASSERT_NE(at, huge.end());
    // ispe: 4-byte version and flags, then 32-bit width and height.
    const std::size_t width = std::size_t(at - huge.begin()) + 4 + 4;
    // 200,000 x 2,000: each side within the libraries' limits, the
    // pixel count beyond the kit's.
    const std::uint8_t size[8] = {0, 0x03, 0x0d, 0x40, 0, 0, 0x07, 0xd0};
    ASSERT_LE(width + 8, huge.size());
    std::copy(size, size + 8, huge.begin() + std::ptrdiff_t(width));

    struct Broken {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", std::vector<std::uint8_t>(300, 0x5a)},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 20))},
        {"too large", huge},
    };
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.name);
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(kit::DecodeAvif(b.bytes, p, error));
        EXPECT_EQ(error.rfind("AVIF", 0), 0u) << error;
        if (std::string(b.name) == "too large") {
            EXPECT_NE(error.find("large"), std::string::npos) << error;
        }
    }
}

} // namespace
