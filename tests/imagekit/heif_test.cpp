// HEIF/HEIC reader and writer, checked against libheif's own tools: files
// made by heif-enc at test time are read as heif-convert reads them, and
// what we write is read back by heif-convert.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagekit/CodecThreads.h"
#include "kit_test_support.h"
#include "phone_format_support.h"

namespace {

using kittest::TempDir;
using namespace phonetest;

bool HaveHeifTools() { return Shell("command -v heif-enc") && Shell("command -v heif-convert"); }

// A PNG of `p` through our own writer, for the encoders to read.
std::string WritePng(const TempDir& dir, const kit::Picture& p, const std::string& name)
{
    std::string error;
    const std::string path = dir.File(name);
    EXPECT_TRUE(kittest::EncodeToFile(kit::EncodePng, p, path, error)) << error;
    return path;
}

class HeifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveHeifTools())
            GTEST_SKIP() << "heif-enc/heif-convert (libheif-examples) not installed";
    }
    // A PNG of `p`, at 16 bits per sample when asked (heif-enc makes a
    // deeper file only from a 16-bit PNG).
    std::string SourcePng(const kit::Picture& p, bool sixteenBits)
    {
        const std::string png = WritePng(dir, p, "in.png");
        if (!sixteenBits)
            return png;
        if (!kittest::HaveImageMagick())
            return {};
        const std::string deep = dir.File("in16.png");
        EXPECT_TRUE(Shell("convert-im6.q16 '" + png + "' -depth 16 '" + (p.HasAlpha() ? "PNG64:" : "PNG48:") + deep + "'"));
        return deep;
    }
    TempDir dir;
};

// heif-enc files of each depth, with and without alpha, read as
// heif-convert reads them. Both decode through libheif to interleaved RGB,
// so 8-bit files match exactly; deeper ones come from heif-convert as
// 16-bit PNG, rounded to 8 bits once more by the PNG reader, so they may
// differ by 1.
struct DepthCase {
    const char* name;
    int depth;
    bool alpha;
    int tolerance;
};

class HeifDecodeTest : public HeifTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(HeifDecodeTest, MatchesHeifConvert)
{
    const DepthCase c = GetParam();
    const std::string png = SourcePng(Ramp(37, 21, c.alpha), c.depth > 8);
    if (png.empty())
        GTEST_SKIP() << "ImageMagick is needed for a 16-bit source";
    const std::string heic = dir.File("in.heic");
    ASSERT_TRUE(Shell("heif-enc -q 90 -b " + std::to_string(c.depth > 8 ? c.depth : 10) + " '" + png + "' -o '" + heic + "'"));
    ASSERT_TRUE(Shell("heif-convert '" + heic + "' '" + dir.File("ref.png") + "'"));

    const kit::Picture ours = kittest::DecodeOrFail(kit::DecodeHeif, heic);
    const kit::Picture ref = kittest::DecodeOrFail(kit::DecodePng, dir.File("ref.png"));
    EXPECT_EQ(ours.bpp, 24);
    EXPECT_EQ(ours.HasAlpha(), c.alpha);
    const Difference d = Compare(ours, ref);
    EXPECT_LE(d.colour, c.tolerance);
    EXPECT_LE(d.alpha, c.tolerance);
    EXPECT_FALSE(ours.lossless);
}

INSTANTIATE_TEST_SUITE_P(Depths, HeifDecodeTest,
                         ::testing::Values(DepthCase{"rgb8", 8, false, 0}, DepthCase{"rgba8", 8, true, 0},
                                           DepthCase{"rgb10", 10, false, 1}, DepthCase{"rgba12", 12, true, 1}),
                         kittest::FixtureParamName());

// A picture of several rows of HEVC blocks decodes to the same pixels on
// one thread and on many; its rows, converted by the kit as they are
// handed on, are libheif's conversion give or take rounding.
TEST_F(HeifTest, ThreadsAndRowsGiveTheSamePicture)
{
    const std::string png = WritePng(dir, Ramp(640, 400, false), "in.png");
    const std::string heic = dir.File("in.heic");
    ASSERT_TRUE(Shell("heif-enc -q 70 '" + png + "' -o '" + heic + "'"));
    const std::vector<std::uint8_t> bytes = kittest::ReadBytes(heic);

    kit::Picture alone, shared;
    std::string error;
    {
        const kit::CodecThreadScope one(1);
        ASSERT_TRUE(kit::DecodeHeif(bytes, alone, error)) << error;
    }
    {
        const kit::CodecThreadScope many(8);
        ASSERT_TRUE(kit::DecodeHeif(bytes, shared, error)) << error;
    }
    ASSERT_EQ(alone.width, 640u);
    ASSERT_EQ(alone.height, 400u);
    EXPECT_TRUE(alone.bits == shared.bits);

    kittest::KeepRows sink;
    kit::Picture header;
    ASSERT_TRUE(kit::DecodeHeifRows(bytes, header, error, &sink)) << error;
    ASSERT_TRUE(sink.begun);
    EXPECT_EQ(sink.delivered, 400u);
    EXPECT_EQ(header.width, 640u);
    EXPECT_EQ(header.height, 400u);
    EXPECT_TRUE(header.bits.empty());
    const Difference d = Compare(sink.picture, alone);
    EXPECT_LE(d.colour, 2);
}

// A file that turns its picture (here half a turn, an irot property in
// place of heif-enc's pixi) streams the turned picture, as libheif
// decodes it; so does a picture whose HEVC frame is larger than the
// picture (heif-enc codes 64 x 48 as a 64 x 64 frame cut down).
TEST_F(HeifTest, RowsFollowTheFilesTransformations)
{
    for (const std::uint32_t height : {64u, 48u}) {
        SCOPED_TRACE(height);
        const std::string png = WritePng(dir, Ramp(64, height, false), "in.png");
        ASSERT_TRUE(Shell("heif-enc -q 90 '" + png + "' -o '" + dir.File("in.heic") + "'"));
        const std::vector<std::uint8_t> upright = kittest::ReadBytes(dir.File("in.heic"));
        std::vector<std::uint8_t> turned = upright;
        const char pixi[] = "pixi";
        const auto at = std::search(turned.begin(), turned.end(), pixi, pixi + 4);
        if (at == turned.end())
            GTEST_SKIP() << "this heif-enc writes no pixi property";
        const std::uint8_t irot[12] = {'i', 'r', 'o', 't', 2, 0, 0, 0, 0, 0, 0, 0};
        std::copy(irot, irot + 12, at);

        const std::vector<std::uint8_t>* files[] = {&upright, &turned};
        kit::Picture whole[2];
        for (int i = 0; i < 2; ++i) {
            kit::Picture header;
            std::string error;
            ASSERT_TRUE(kit::DecodeHeif(*files[i], whole[i], error)) << error;
            kittest::KeepRows sink;
            ASSERT_TRUE(kit::DecodeHeifRows(*files[i], header, error, &sink)) << error;
            ASSERT_EQ(sink.picture.width, 64u);
            ASSERT_EQ(sink.picture.height, height);
            EXPECT_LE(Compare(sink.picture, whole[i]).colour, 2);
        }
        const kit::PaletteEntry corner = whole[0].GetColor(0, 0), opposite = whole[1].GetColor(63, height - 1);
        EXPECT_NEAR(corner.r, opposite.r, 8);
        EXPECT_NEAR(corner.g, opposite.g, 8);
        EXPECT_NEAR(corner.b, opposite.b, 8);
        EXPECT_GT(Compare(whole[0], whole[1]).colour, 40);
    }
}

// A file of several pictures shows its primary one (heif-enc makes the
// first picture primary).
TEST_F(HeifTest, CollectionGivesThePrimaryPicture)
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
    ASSERT_TRUE(Shell("heif-enc '" + a + "' '" + b + "' -o '" + dir.File("two.heic") + "'"));
    const kit::Picture p = kittest::DecodeOrFail(kit::DecodeHeif, dir.File("two.heic"));
    ASSERT_EQ(p.width, 24u);
    const kit::PaletteEntry c = p.GetColor(12, 8);
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.b, 60);
}

// What we write, heif-convert reads: same size, alpha within what lossy
// coding costs (HEVC codes alpha with loss too), colours as close as
// heif-enc's own; our reader agrees with heif-convert exactly.
struct WriteCase {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t bpp;
    bool alpha;
};

class HeifWriteTest : public HeifTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(HeifWriteTest, HeifConvertReadsWhatWeWrite)
{
    const WriteCase c = GetParam();
    kit::Picture p = c.bpp == 24 ? Ramp(c.width, c.height, c.alpha) : kittest::MakePicture(c.width, c.height, c.bpp);
    const std::string path = dir.File("out.heic");
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeHeif, p, path, error)) << error;
    ASSERT_TRUE(Shell("heif-convert '" + path + "' '" + dir.File("back.png") + "'"));
    const kit::Picture back = kittest::DecodeOrFail(kit::DecodePng, dir.File("back.png"));
    const kit::Picture ours = kittest::DecodeOrFail(kit::DecodeHeif, path);

    EXPECT_EQ(Compare(ours, back).colour, 0);
    const Difference d = Compare(back, p);
    EXPECT_EQ(back.HasAlpha(), c.alpha);
    EXPECT_LT(d.alpha, 40);
    // libheif's own conversion to 4:2:0 costs a few levels on small ramps
    // at any quality, so the measure is heif-enc at libheif's default
    // quality 50, which ours maps JPEG's 75 to.
    if (c.bpp == 24 && c.width >= 16) {
        const std::string png = WritePng(dir, p, "in.png");
        ASSERT_TRUE(Shell("heif-enc -q 50 '" + png + "' -o '" + dir.File("tool.heic") + "'"));
        ASSERT_TRUE(Shell("heif-convert '" + dir.File("tool.heic") + "' '" + dir.File("tool.png") + "'"));
        const Difference tool = Compare(kittest::DecodeOrFail(kit::DecodePng, dir.File("tool.png")), p);
        EXPECT_LE(d.mean, tool.mean + 0.5);
        EXPECT_LE(d.colour, tool.colour + 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeifWriteTest,
                         ::testing::Values(WriteCase{"rgb", 64, 48, 24, false}, WriteCase{"rgba", 64, 48, 24, true},
                                           WriteCase{"odd_size", 33, 17, 24, false},
                                           WriteCase{"one_pixel", 1, 1, 24, false},
                                           WriteCase{"palette", 20, 10, 8, false}),
                         kittest::FixtureParamName());

// A lower quality makes a smaller file.
TEST_F(HeifTest, QualitySetsTheEncoderQuality)
{
    kit::Picture p = kittest::MakePicture(64, 64, 24, 7);
    std::string error;
    p.jpegQuality = 95;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeHeif, p, dir.File("hi.heic"), error)) << error;
    p.jpegQuality = 30;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeHeif, p, dir.File("lo.heic"), error)) << error;
    EXPECT_LT(kittest::ReadBytes(dir.File("lo.heic")).size() * 2, kittest::ReadBytes(dir.File("hi.heic")).size());
}

// EXIF and ICC reach the picture as JPEG carries them (heif-enc takes both
// from a JPEG, stored with a zero offset to the TIFF header), and what we
// write, heif-convert hands on to a JPEG unchanged.
TEST_F(HeifTest, ExifAndIccAreCarried)
{
    const std::vector<std::uint8_t> exif = MakeExif();
    const std::vector<std::uint8_t> icc = kittest::ReadBytes(kittest::DataPath("png/valid/rgb.icc"));
    ASSERT_FALSE(icc.empty());
    kit::Picture p = Ramp(32, 24, false);
    p.exif = exif;
    p.icc = icc;
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeJpeg, p, dir.File("in.jpg"), error)) << error;
    ASSERT_TRUE(Shell("heif-enc '" + dir.File("in.jpg") + "' -o '" + dir.File("in.heic") + "'"));
    const kit::Picture read = kittest::DecodeOrFail(kit::DecodeHeif, dir.File("in.heic"));
    EXPECT_EQ(read.exif, exif);
    EXPECT_EQ(read.icc, icc);

    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeHeif, p, dir.File("meta.heic"), error)) << error;
    const kit::Picture again = kittest::DecodeOrFail(kit::DecodeHeif, dir.File("meta.heic"));
    EXPECT_EQ(again.exif, exif);
    EXPECT_EQ(again.icc, icc);
    ASSERT_TRUE(Shell("heif-convert '" + dir.File("meta.heic") + "' '" + dir.File("meta.jpg") + "'"));
    const kit::Picture jpeg = kittest::DecodeOrFail(kit::DecodeJpeg, dir.File("meta.jpg"));
    EXPECT_EQ(jpeg.exif, exif);
    EXPECT_EQ(jpeg.icc, icc);
}

// libheif hands out the pixels upright, so an orientation tag in the EXIF
// reads as upright: a saved copy must not be turned a second time.
TEST_F(HeifTest, ExifOrientationReadsUpright)
{
    std::vector<std::uint8_t> exif = {
        'E', 'x', 'i', 'f', 0, 0,          // APP1 identifier
        'I', 'I', 0x2a, 0,                 // little-endian TIFF header
        8, 0, 0, 0,                        // first IFD at 8
        1, 0,                              // one entry
        0x12, 0x01, 3, 0, 1, 0, 0, 0,      // Orientation, SHORT, one value
        6, 0, 0, 0,                        //   6: turned a quarter clockwise
        0, 0, 0, 0,                        // no next IFD
    };
    kit::Picture p = Ramp(32, 24, false);
    p.exif = exif;
    std::string error;
    ASSERT_TRUE(kittest::EncodeToFile(kit::EncodeHeif, p, dir.File("turned.heic"), error)) << error;
    const kit::Picture read = kittest::DecodeOrFail(kit::DecodeHeif, dir.File("turned.heic"));
    exif[6 + 8 + 2 + 8] = 1;
    EXPECT_EQ(read.exif, exif);
    EXPECT_EQ(read.width, 32u);
}

// Broken input fails with a message and no picture: nothing, garbage, a
// file cut short, and files whose boxes or HEVC stream claim more pixels
// than the kit takes (refused before the decoder allocates them).
TEST_F(HeifTest, BrokenFilesFailCleanly)
{
    const std::string png = WritePng(dir, Ramp(40, 30, true), "in.png");
    ASSERT_TRUE(Shell("heif-enc '" + png + "' -o '" + dir.File("good.heic") + "'"));
    const std::vector<std::uint8_t> good = kittest::ReadBytes(dir.File("good.heic"));
    ASSERT_GT(good.size(), 64u);

    // Every ispe (colour and alpha) claims more pixels than the kit takes.
    std::vector<std::uint8_t> huge = good;
    const char ispe[] = "ispe";
    int patched = 0;
    for (auto at = std::search(huge.begin(), huge.end(), ispe, ispe + 4); at != huge.end();
         at = std::search(at + 4, huge.end(), ispe, ispe + 4)) {
        // ispe: 4-byte version and flags, then 32-bit width and height.
        const std::size_t width = std::size_t(at - huge.begin()) + 4 + 4;
        // 200,000 x 2,000: more pixels than the kit takes.
        const std::uint8_t size[8] = {0, 0x03, 0x0d, 0x40, 0, 0, 0x07, 0xd0};
        ASSERT_LE(width + 8, huge.size());
        std::copy(size, size + 8, huge.begin() + std::ptrdiff_t(width));
        ++patched;
    }
    ASSERT_GT(patched, 0);

    struct Broken {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", std::vector<std::uint8_t>(300, 0x5a)},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 20))},
        {"too large", huge},
        // Boxes of a 16 x 12 picture on a 64 x 64 tile, a damaged HEVC
        // sequence parameter set taller than that.
        {"coded size beyond boxes", kittest::ReadBytes(std::string(MORAVEL_FUZZ_CORPUS) + "/heif/coded-size-beyond-boxes.heic")},
    };
    for (const Broken& b : cases) {
        SCOPED_TRACE(b.name);
        kit::Picture p;
        std::string error;
        kittest::KeepRows sink;
        kit::Picture streamed;
        std::string streamError;
        EXPECT_FALSE(kit::DecodeHeifRows(b.bytes, streamed, streamError, &sink));
        EXPECT_EQ(streamError.rfind("HEIF", 0), 0u) << streamError;
        EXPECT_FALSE(kit::DecodeHeif(b.bytes, p, error));
        EXPECT_EQ(error.rfind("HEIF", 0), 0u) << error;
        if (std::string(b.name) == "too large") {
            EXPECT_NE(error.find("exceeds the maximum image size"), std::string::npos) << error;
        }
        if (std::string(b.name) == "coded size beyond boxes") {
            EXPECT_NE(error.find("is larger than the file's pictures (64 x 64)"), std::string::npos) << error;
        }
    }
}

} // namespace
