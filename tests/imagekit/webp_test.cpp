// The WebP codec against libwebp's own tools: files made by cwebp and
// webpmux read as dwebp reads them, our files read back by dwebp and
// webpmux, and broken files refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "imagekit/CxImage.h"
#include "kit_test_support.h"
#include "phone_format_support.h"

namespace {

using namespace kittest;
using namespace phonetest;

const std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

bool HaveWebpTools() { return ShellQuiet("command -v cwebp && command -v dwebp && command -v webpmux"); }

// dwebp's reading of a file as RGBA rows, or empty when it fails.
Rgba DwebpRead(const std::string& path)
{
    Rgba out;
    const std::string pam = path + ".dwebp.pam";
    if (!ShellQuiet("dwebp '" + path + "' -pam -o '" + pam + "'"))
        return out;
    const std::vector<std::uint8_t> bytes = ReadBytes(pam);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t end = text.find("ENDHDR\n");
    unsigned w = 0, h = 0;
    if (end == std::string::npos || std::sscanf(text.c_str(), "P7\nWIDTH %u\nHEIGHT %u", &w, &h) != 2)
        return out;
    out.width = w;
    out.height = h;
    out.pixels.assign(bytes.begin() + std::ptrdiff_t(end + 7), bytes.end());
    if (out.pixels.size() != std::size_t(w) * h * 4)
        out.pixels.clear();
    return out;
}

class WebpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveWebpTools())
            GTEST_SKIP() << "cwebp, dwebp and webpmux are needed (package webp)";
    }
    TempDir m_dir;
};

struct CwebpCase {
    const char* name;
    const char* options;
    bool alpha;
    bool lossless;
};

// Files cwebp makes read exactly as dwebp reads them (both decode with
// libwebp), alpha and the lossless mark included; a lossless file also
// holds the source's own pixels.
TEST_F(WebpTest, ReadsCwebpFilesAsDwebpDoes)
{
    const CwebpCase cases[] = {
        {"lossy", "-q 80", false, false},
        {"lossy-alpha", "-q 80", true, false},
        {"lossless", "-lossless", false, true},
        {"lossless-alpha", "-lossless -exact", true, true},
    };
    for (const CwebpCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Picture source = MakePicture(37, 23, 24, 5);
        if (c.alpha)
            AddAlpha(source, false);
        const std::string pam = m_dir.File(std::string(c.name) + ".pam");
        const std::string webp = m_dir.File(std::string(c.name) + ".webp");
        WritePam(source, pam);
        ASSERT_TRUE(ShellQuiet("cwebp " + std::string(c.options) + " '" + pam + "' -o '" + webp + "'"));
        const kit::Picture p = DecodeOrFail(kit::DecodeWebp, webp);
        EXPECT_EQ(p.HasAlpha(), c.alpha);
        EXPECT_EQ(p.lossless, c.lossless);
        EXPECT_TRUE(MatchesRgba(p, DwebpRead(webp)));
        if (c.lossless) {
            EXPECT_TRUE(SameColours(p, source));
        }
    }
}

// An animation reads as its first frame; the second frame differs, so
// reading the wrong one shows.
TEST_F(WebpTest, AnimationReadsAsItsFirstFrame)
{
    const kit::Picture first = MakePicture(16, 12, 24, 1), second = MakePicture(16, 12, 24, 2);
    WritePam(first, m_dir.File("a.pam"));
    WritePam(second, m_dir.File("b.pam"));
    ASSERT_TRUE(ShellQuiet("cwebp -lossless '" + m_dir.File("a.pam") + "' -o '" + m_dir.File("a.webp") + "'"));
    ASSERT_TRUE(ShellQuiet("cwebp -lossless '" + m_dir.File("b.pam") + "' -o '" + m_dir.File("b.webp") + "'"));
    ASSERT_TRUE(ShellQuiet("webpmux -frame '" + m_dir.File("a.webp") + "' +100 -frame '" + m_dir.File("b.webp")
                    + "' +100 -loop 0 -o '" + m_dir.File("anim.webp") + "'"));
    const kit::Picture p = DecodeOrFail(kit::DecodeWebp, m_dir.File("anim.webp"));
    EXPECT_FALSE(p.HasAlpha());
    EXPECT_TRUE(p.lossless);
    EXPECT_TRUE(SameColours(p, first));

    // LoadResized, which streams still pictures, shrinks the same frame.
    CxImage plain(m_dir.File("anim.webp").c_str(), CXIMAGE_FORMAT_WEBP);
    ASSERT_TRUE(plain.Resample(8, 6, 0));
    CxImage fused;
    ASSERT_TRUE(fused.LoadResized(m_dir.File("anim.webp").c_str(), CXIMAGE_FORMAT_WEBP,
                                  SizeRule::Exactly(8, 6)))
        << fused.GetLastError();
    EXPECT_TRUE(fused.Picture()->bits == plain.Picture()->bits);
}

// EXIF and ICC chunks set by webpmux are read (EXIF as JPEG carries it),
// written back by our writer, and found again by webpmux.
TEST_F(WebpTest, ExifAndIccAreCarriedBothWays)
{
    kit::Picture withIcc;
    std::string error;
    ASSERT_TRUE(DecodeFile(kit::DecodePng, DataPath("png/valid/rgb8-300dpi-icc.png"), withIcc, error)) << error;
    ASSERT_FALSE(withIcc.icc.empty());
    WriteBytes(m_dir.File("in.exif"), kTiff);
    WriteBytes(m_dir.File("in.icc"), withIcc.icc);
    WritePam(MakePicture(9, 7, 24), m_dir.File("in.pam"));
    ASSERT_TRUE(ShellQuiet("cwebp -q 70 '" + m_dir.File("in.pam") + "' -o '" + m_dir.File("plain.webp") + "'"));
    ASSERT_TRUE(ShellQuiet("webpmux -set exif '" + m_dir.File("in.exif") + "' '" + m_dir.File("plain.webp") + "' -o '"
                    + m_dir.File("exif.webp") + "'"));
    ASSERT_TRUE(ShellQuiet("webpmux -set icc '" + m_dir.File("in.icc") + "' '" + m_dir.File("exif.webp") + "' -o '"
                    + m_dir.File("both.webp") + "'"));

    const kit::Picture p = DecodeOrFail(kit::DecodeWebp, m_dir.File("both.webp"));
    std::vector<std::uint8_t> expectedExif(kExifId, kExifId + 6);
    expectedExif.insert(expectedExif.end(), kTiff.begin(), kTiff.end());
    EXPECT_EQ(p.exif, expectedExif);
    EXPECT_EQ(p.icc, withIcc.icc);

    ASSERT_TRUE(EncodeToFile(kit::EncodeWebp, p, m_dir.File("out.webp"), error)) << error;
    ASSERT_TRUE(ShellQuiet("webpmux -get exif '" + m_dir.File("out.webp") + "' -o '" + m_dir.File("out.exif") + "'"));
    ASSERT_TRUE(ShellQuiet("webpmux -get icc '" + m_dir.File("out.webp") + "' -o '" + m_dir.File("out.icc") + "'"));
    EXPECT_EQ(ReadBytes(m_dir.File("out.exif")), kTiff);
    EXPECT_EQ(ReadBytes(m_dir.File("out.icc")), withIcc.icc);
    EXPECT_TRUE(MatchesRgba(DecodeOrFail(kit::DecodeWebp, m_dir.File("out.webp")), DwebpRead(m_dir.File("out.webp"))));
}

// A WebP keeps its pixels as stored, and its EXIF chunk comes after them in
// the file: a size of the picture as seen still finds the tag before the
// rows go to the shrinking sink.
TEST_F(WebpTest, ASizeAsSeenFollowsTheExifOrientation)
{
    std::vector<std::uint8_t> turned = kTiff;
    turned[18] = 6;   // the orientation entry's value: turned a quarter
    WriteBytes(m_dir.File("turned.exif"), turned);
    WritePam(MakePicture(32, 24, 24), m_dir.File("in.pam"));
    ASSERT_TRUE(ShellQuiet("cwebp -q 70 '" + m_dir.File("in.pam") + "' -o '" + m_dir.File("plain.webp") + "'"));
    ASSERT_TRUE(ShellQuiet("webpmux -set exif '" + m_dir.File("turned.exif") + "' '" + m_dir.File("plain.webp") +
                           "' -o '" + m_dir.File("turned.webp") + "'"));
    SizeRule seen = SizeRule::Width(12);
    seen.upright = true;
    CxImage fused;
    ASSERT_TRUE(fused.LoadResized(m_dir.File("turned.webp").c_str(), CXIMAGE_FORMAT_WEBP, seen)) << fused.GetLastError();
    // Stored 32 x 24 and seen 24 x 32: 12 wide as seen is 12 x 16, stored 16 x 12.
    EXPECT_EQ(fused.GetWidth(), 16u);
    EXPECT_EQ(fused.GetHeight(), 12u);
    EXPECT_EQ(fused.GetExifOrientation(), 6);
}

struct WriteCase {
    const char* name;
    std::uint16_t bpp;
    bool alpha;
    bool lossless;
};

// What we write, dwebp reads at the right size and with alpha where the
// picture had it: lossless files hold the picture exactly (colours under
// transparent pixels too), lossy ones stay close to it at quality 75 and
// are marked lossy.
TEST_F(WebpTest, WrittenFilesReadBackWithDwebp)
{
    const WriteCase cases[] = {
        {"lossy", 24, false, false},
        {"lossy-alpha", 24, true, false},
        {"lossless", 24, false, true},
        {"lossless-alpha", 24, true, true},
        {"lossless-palette", 8, false, true},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Picture source = c.lossless ? MakePicture(41, 29, c.bpp, 3) : Gradient(64, 48);
        if (c.alpha)
            AddAlpha(source, false);
        source.lossless = c.lossless;
        const std::string path = m_dir.File(std::string(c.name) + ".webp");
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeWebp, source, path, error)) << error;
        const Rgba ref = DwebpRead(path);
        ASSERT_EQ(ref.width, source.width);
        ASSERT_EQ(ref.height, source.height);
        const kit::Picture back = DecodeOrFail(kit::DecodeWebp, path);
        EXPECT_EQ(back.lossless, c.lossless);
        EXPECT_EQ(back.HasAlpha(), c.alpha);
        EXPECT_TRUE(MatchesRgba(back, ref));
        if (c.lossless) {
            EXPECT_TRUE(SameColours(back, source));
        } else {
            EXPECT_LT(MeanError(back, source), 3.0);
        }
    }
}

TEST(WebpWrite, RefusesSidesBeyondTheFormat)
{
    kit::Picture p;
    ASSERT_TRUE(p.Create(16384, 1, 24));
    TempDir dir;
    std::string error;
    EXPECT_FALSE(EncodeToFile(kit::EncodeWebp, p, dir.File("wide.webp"), error));
    EXPECT_NE(error.find("16383"), std::string::npos) << error;
}

// Cut files, a damaged bitstream and garbage fail with a WebP message.
TEST_F(WebpTest, BrokenFilesFailCleanly)
{
    WritePam(MakePicture(40, 30, 24), m_dir.File("in.pam"));
    ASSERT_TRUE(ShellQuiet("cwebp -q 80 '" + m_dir.File("in.pam") + "' -o '" + m_dir.File("ok.webp") + "'"));
    const std::vector<std::uint8_t> good = ReadBytes(m_dir.File("ok.webp"));
    ASSERT_GT(good.size(), 64u);

    std::vector<std::vector<std::uint8_t>> broken = {
        {good.begin(), good.begin() + 20},                                    // cut inside the header
        {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)},       // cut inside the bitstream
        std::vector<std::uint8_t>(200, 0x5a),                                 // garbage
    };
    std::vector<std::uint8_t> damaged = good;
    std::memset(damaged.data() + 23, 0, 3);                                   // the VP8 start code cleared
    broken.push_back(damaged);
    broken.push_back({});
    for (std::size_t i = 0; i < broken.size(); ++i) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(kit::DecodeWebp(broken[i], p, error)) << "case " << i;
        EXPECT_EQ(error.rfind("WebP: ", 0), 0u) << "case " << i << ": " << error;
    }
}

} // namespace
