// The JPEG XL codec against libjxl's own tools: files made by cjxl read as
// djxl reads them, 16-bit files brought to 8 bits by rounding, a
// recompressed JPEG's EXIF and ICC kept, our files read back by djxl, and
// broken files refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "imagekit/CxImage.h"
#include "kit_test_support.h"
#include "phone_format_support.h"

namespace {

using namespace kittest;
using namespace phonetest;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A small but complete RGB display profile (matrix and tone curves), as
// libjxl's colour management must be able to use it. The tone curve is a
// table rather than a gamma, so that libjxl cannot replace the profile by
// an enumerated colour space and drop its bytes.
std::vector<std::uint8_t> MakeIccProfile()
{
    auto fixed = [](double v) { return std::uint32_t(std::int32_t(v * 65536 + (v < 0 ? -0.5 : 0.5))); };
    struct Tag {
        const char* sig;
        std::vector<std::uint8_t> data;
    };
    auto xyz = [&](double x, double y, double z) {
        std::vector<std::uint8_t> d = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
        Put32(d, fixed(x));
        Put32(d, fixed(y));
        Put32(d, fixed(z));
        return d;
    };
    std::vector<std::uint8_t> curve = {'c', 'u', 'r', 'v', 0, 0, 0, 0};
    Put32(curve, 5);                                          // five table entries
    for (std::uint16_t v : {0, 0x1800, 0x4000, 0x9000, 0xffff})
        curve.insert(curve.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    const Tag tags[] = {
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},   // D50
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)}, // sRGB primaries adapted to D50
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    const std::uint32_t count = sizeof tags / sizeof tags[0];
    std::vector<std::uint8_t> table, data;
    std::uint32_t offset = 128 + 4 + 12 * count;
    Put32(table, count);
    for (const Tag& t : tags) {
        table.insert(table.end(), t.sig, t.sig + 4);
        Put32(table, offset + std::uint32_t(data.size()));
        Put32(table, std::uint32_t(t.data.size()));
        data.insert(data.end(), t.data.begin(), t.data.end());
        data.resize((data.size() + 3) & ~std::size_t(3));   // tags start on 4-byte boundaries
    }
    std::vector<std::uint8_t> icc;
    Put32(icc, std::uint32_t(128 + table.size() + data.size())); // profile size
    Put32(icc, 0);                                                // preferred CMM
    Put32(icc, 0x02100000);                                       // version 2.1
    icc.insert(icc.end(), {'m', 'n', 't', 'r', 'R', 'G', 'B', ' ', 'X', 'Y', 'Z', ' '}); // class, space, PCS
    icc.resize(36, 0);                                            // creation date left empty
    icc.insert(icc.end(), {'a', 'c', 's', 'p'});                  // file signature
    icc.resize(68, 0);                                            // platform, flags, device, intent
    Put32(icc, fixed(0.9642));                                    // PCS illuminant D50
    Put32(icc, fixed(1.0));
    Put32(icc, fixed(0.8249));
    icc.resize(128, 0);
    icc.insert(icc.end(), table.begin(), table.end());
    icc.insert(icc.end(), data.begin(), data.end());
    return icc;
}

bool HaveJxlTools() { return ShellQuiet("command -v cjxl && command -v djxl"); }

// djxl's 8-bit reading of a file, through a PNG it writes.
kit::Picture DjxlRead(const std::string& path)
{
    kit::Picture p;
    const std::string png = path + ".djxl.png";
    std::string error;
    if (!ShellQuiet("djxl --bits_per_sample=8 '" + path + "' '" + png + "'") || !DecodeFile(kit::DecodePng, png, p, error))
        return {};
    return p;
}

// The largest difference of any colour channel, and whether sizes and
// alpha agree exactly.
::testing::AssertionResult Near(const kit::Picture& a, const kit::Picture& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height || a.HasAlpha() != b.HasAlpha())
        return ::testing::AssertionFailure() << "size or alpha differ: " << a.width << "x" << a.height << " vs "
                                             << b.width << "x" << b.height;
    if (a.alpha != b.alpha)
        return ::testing::AssertionFailure() << "alpha differs";
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const kit::PaletteEntry ca = a.GetColor(x, y), cb = b.GetColor(x, y);
            if (std::abs(ca.r - cb.r) > tolerance || std::abs(ca.g - cb.g) > tolerance || std::abs(ca.b - cb.b) > tolerance)
                return ::testing::AssertionFailure() << "colour at " << x << "," << y << ": " << int(ca.r) << ","
                                                     << int(ca.g) << "," << int(ca.b) << " vs " << int(cb.r) << ","
                                                     << int(cb.g) << "," << int(cb.b);
        }
    return ::testing::AssertionSuccess();
}

class JxlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveJxlTools())
            GTEST_SKIP() << "cjxl and djxl are needed (package libjxl-tools)";
    }
    TempDir m_dir;
};

struct CjxlCase {
    const char* name;
    const char* options;
    bool alpha;
    bool lossless;
};

// Files cjxl makes read as djxl reads them, alpha and the lossless mark
// included; a lossless file also holds the source's own pixels. djxl
// converts lossy (XYB) files to sRGB in floating point and rounds on its
// own, so lossy colours may differ from ours by 1.
TEST_F(JxlTest, ReadsCjxlFilesAsDjxlDoes)
{
    const CjxlCase cases[] = {
        {"lossy", "-d 1", false, false},
        {"lossy-alpha", "-d 1", true, false},
        {"lossless", "-d 0", false, true},
        {"lossless-alpha", "-d 0", true, true},
    };
    for (const CjxlCase& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Picture source = c.lossless ? MakePicture(37, 23, 24, 5) : Gradient(37, 23);
        if (c.alpha)
            AddAlpha(source, false);
        const std::string pam = m_dir.File(std::string(c.name) + ".pam");
        const std::string jxl = m_dir.File(std::string(c.name) + ".jxl");
        WritePam(source, pam);
        ASSERT_TRUE(ShellQuiet("cjxl " + std::string(c.options) + " '" + pam + "' '" + jxl + "'"));
        const kit::Picture p = DecodeOrFail(kit::DecodeJxl, jxl);
        EXPECT_EQ(p.HasAlpha(), c.alpha);
        EXPECT_EQ(p.lossless, c.lossless);
        EXPECT_TRUE(Near(p, DjxlRead(jxl), c.lossless ? 0 : 1));
        if (c.lossless) {
            EXPECT_TRUE(SameColours(p, source));
        }
    }
}

// 16-bit samples, alpha included, come to 8 bits by rounding:
// (v * 255 + 32767) / 65535.
TEST_F(JxlTest, SixteenBitSamplesAreRounded)
{
    const std::uint32_t w = 19, h = 11;
    std::mt19937 rng(7);
    std::vector<std::uint16_t> samples(std::size_t(w) * h * 4);
    for (auto& v : samples)
        v = std::uint16_t(rng());
    // Values either side of a rounding step must land on the right side.
    samples[0] = 128;   // 0.498 -> 0
    samples[1] = 129;   // 0.502 -> 1
    samples[2] = 65535;
    std::vector<std::uint8_t> bytes = PamHeader(w, h, true, 65535);
    for (std::uint16_t v : samples)
        bytes.insert(bytes.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    WriteBytes(m_dir.File("deep.pam"), bytes);
    ASSERT_TRUE(ShellQuiet("cjxl -d 0 '" + m_dir.File("deep.pam") + "' '" + m_dir.File("deep.jxl") + "'"));

    const kit::Picture p = DecodeOrFail(kit::DecodeJxl, m_dir.File("deep.jxl"));
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    ASSERT_TRUE(p.HasAlpha());
    EXPECT_TRUE(p.lossless);
    auto to8 = [](std::uint16_t v) { return int((std::uint32_t(v) * 255 + 32767) / 65535); };
    for (std::uint32_t row = 0; row < h; ++row)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint16_t* s = samples.data() + (std::size_t(row) * w + x) * 4;
            const std::uint32_t y = h - 1 - row;
            const kit::PaletteEntry c = p.GetColor(x, y);
            ASSERT_EQ(int(c.r), to8(s[0])) << x << "," << row;
            ASSERT_EQ(int(c.g), to8(s[1])) << x << "," << row;
            ASSERT_EQ(int(c.b), to8(s[2])) << x << "," << row;
            ASSERT_EQ(int(p.alpha[std::size_t(y) * w + x]), to8(s[3])) << x << "," << row;
        }
}

// A deep file with alpha, larger than the decoder's 256-pixel groups, goes
// through LoadResized in pieces to the very picture a whole load gives
// when shrunk afterwards.
TEST_F(JxlTest, DeepFileLoadsResizedAsLoadThenResample)
{
    const std::uint32_t w = 300, h = 270;
    std::mt19937 rng(11);
    std::vector<std::uint8_t> bytes = PamHeader(w, h, true, 65535);
    for (std::size_t i = 0; i < std::size_t(w) * h * 4; ++i) {
        const std::uint16_t v = std::uint16_t(rng());
        bytes.insert(bytes.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    }
    WriteBytes(m_dir.File("deep.pam"), bytes);
    const std::string path = m_dir.File("deep.jxl");
    ASSERT_TRUE(ShellQuiet("cjxl -d 0 -e 1 '" + m_dir.File("deep.pam") + "' '" + path + "'"));

    CxImage plain(path.c_str(), CXIMAGE_FORMAT_JXL);
    ASSERT_TRUE(plain.IsValid()) << plain.GetLastError();
    ASSERT_TRUE(plain.Resample(w / 3, h / 3, 0));
    CxImage fused;
    ASSERT_TRUE(fused.LoadResized(path.c_str(), CXIMAGE_FORMAT_JXL, SizeRule::Exactly(int(w / 3), int(h / 3)))) << fused.GetLastError();
    ASSERT_EQ(fused.GetWidth(), w / 3);
    ASSERT_EQ(fused.GetHeight(), h / 3);
    EXPECT_TRUE(fused.Picture()->bits == plain.Picture()->bits);
    EXPECT_TRUE(fused.Picture()->alpha == plain.Picture()->alpha);
}

// A JPEG recompressed by cjxl keeps its EXIF and ICC profile, which we
// read as JPEG carries them; its pixels came from a lossy JPEG, so it is
// not marked lossless. Our writer stores both again.
TEST_F(JxlTest, ExifAndIccOfARecompressedJpegAreCarried)
{
    std::string error;
    kit::Picture source = Gradient(32, 24);
    source.icc = MakeIccProfile();
    source.exif = {'E', 'x', 'i', 'f', 0, 0};
    source.exif.insert(source.exif.end(), kTiff.begin(), kTiff.end());
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, source, m_dir.File("in.jpg"), error)) << error;
    ASSERT_TRUE(ShellQuiet("cjxl '" + m_dir.File("in.jpg") + "' '" + m_dir.File("in.jxl") + "'"));

    const kit::Picture p = DecodeOrFail(kit::DecodeJxl, m_dir.File("in.jxl"));
    EXPECT_EQ(p.exif, source.exif);
    EXPECT_EQ(p.icc, source.icc);
    EXPECT_FALSE(p.lossless);
    EXPECT_LT(MeanError(p, source), 3.0);

    ASSERT_TRUE(EncodeToFile(kit::EncodeJxl, p, m_dir.File("out.jxl"), error)) << error;
    const kit::Picture back = DecodeOrFail(kit::DecodeJxl, m_dir.File("out.jxl"));
    EXPECT_EQ(back.exif, source.exif);
    EXPECT_EQ(back.icc, source.icc);
    const kit::Picture ref = DjxlRead(m_dir.File("out.jxl"));
    EXPECT_EQ(ref.width, source.width);
    EXPECT_EQ(ref.height, source.height);
}

// libjxl turns a picture upright by the orientation in its header (which
// cjxl takes from a JPEG's EXIF), as djxl does; the EXIF we keep must then
// say "upright", or a viewer of the saved file would turn it again.
TEST_F(JxlTest, OrientedPictureIsTurnedAndItsExifSaysUpright)
{
    kit::Picture source = Gradient(32, 24);
    source.exif = {'E', 'x', 'i', 'f', 0, 0};
    source.exif.insert(source.exif.end(), kTiff.begin(), kTiff.end());
    const std::size_t orientationValue = 6 + 18;   // marker id, then the entry's value
    ASSERT_EQ(source.exif[orientationValue], 1);
    source.exif[orientationValue] = 6;             // turned 90 degrees clockwise
    std::string error;
    ASSERT_TRUE(EncodeToFile(kit::EncodeJpeg, source, m_dir.File("in.jpg"), error)) << error;
    ASSERT_TRUE(ShellQuiet("cjxl '" + m_dir.File("in.jpg") + "' '" + m_dir.File("in.jxl") + "'"));

    const kit::Picture p = DecodeOrFail(kit::DecodeJxl, m_dir.File("in.jxl"));
    EXPECT_EQ(p.width, source.height);
    EXPECT_EQ(p.height, source.width);
    EXPECT_TRUE(Near(p, DjxlRead(m_dir.File("in.jxl")), 1));
    std::vector<std::uint8_t> upright = source.exif;
    upright[orientationValue] = 1;
    EXPECT_EQ(p.exif, upright);

    // Sized as seen, while the rows stream: the pixels come upright, and the
    // tag the row sink reads already says so, so nothing is turned twice.
    SizeRule seen = SizeRule::Width(12);
    seen.upright = true;
    CxImage fused;
    ASSERT_TRUE(fused.LoadResized(m_dir.File("in.jxl").c_str(), CXIMAGE_FORMAT_JXL, seen)) << fused.GetLastError();
    EXPECT_EQ(fused.GetWidth(), 12u);
    EXPECT_EQ(fused.GetHeight(), 16u);
}

struct WriteCase {
    const char* name;
    std::uint16_t bpp;
    bool alpha;
    bool lossless;
};

// What we write, djxl reads at the right size and with alpha where the
// picture had it: lossless files hold the picture exactly, lossy ones
// stay close to it at quality 75 and are marked lossy.
TEST_F(JxlTest, WrittenFilesReadBackWithDjxl)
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
        const std::string path = m_dir.File(std::string(c.name) + ".jxl");
        std::string error;
        ASSERT_TRUE(EncodeToFile(kit::EncodeJxl, source, path, error)) << error;
        const kit::Picture ref = DjxlRead(path);
        ASSERT_EQ(ref.width, source.width);
        ASSERT_EQ(ref.height, source.height);
        EXPECT_EQ(ref.HasAlpha(), c.alpha);
        const kit::Picture back = DecodeOrFail(kit::DecodeJxl, path);
        EXPECT_EQ(back.lossless, c.lossless);
        EXPECT_TRUE(Near(back, ref, c.lossless ? 0 : 1));
        if (c.lossless) {
            EXPECT_TRUE(SameColours(back, source));
        } else {
            EXPECT_LT(MeanError(back, source), 3.0);
        }
    }
}

// Cut files, a damaged codestream and garbage fail with a JPEG XL message.
TEST_F(JxlTest, BrokenFilesFailCleanly)
{
    WritePam(MakePicture(40, 30, 24), m_dir.File("in.pam"));
    ASSERT_TRUE(ShellQuiet("cjxl -d 1 '" + m_dir.File("in.pam") + "' '" + m_dir.File("ok.jxl") + "'"));
    const std::vector<std::uint8_t> good = ReadBytes(m_dir.File("ok.jxl"));
    ASSERT_GT(good.size(), 64u);

    std::vector<std::vector<std::uint8_t>> broken = {
        {good.begin(), good.begin() + 1},                                  // cut inside the signature
        {good.begin(), good.begin() + 6},                                  // cut inside the header
        {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)},    // cut inside the picture
        std::vector<std::uint8_t>(200, 0x5a),                              // garbage
        {0xff, 0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},      // signature, then a nonsense header
    };
    broken.push_back({});
    for (std::size_t i = 0; i < broken.size(); ++i) {
        kit::Picture p;
        std::string error;
        EXPECT_FALSE(kit::DecodeJxl(broken[i], p, error)) << "case " << i;
        EXPECT_EQ(error.rfind("JPEG XL: ", 0), 0u) << "case " << i << ": " << error;
    }
}

} // namespace
