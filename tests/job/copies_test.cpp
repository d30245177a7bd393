// The Copies page's rules in the job: copies in another format under that
// format's extension, composed onto white or brought to 1 bit where their
// writer needs it, at the chosen quality, never larger, with the source's
// date and with the metadata the user keeps; two pictures that would make
// one copy name; and a settings file without the section behaving exactly
// as before. Every copy is read back by a decoder that is not ours
// (ImageMagick, or the format's own tool where ImageMagick has none).
#include "job_fixture.h"

#include <QImage>
#include <array>
#include <cstdlib>
#include <sys/stat.h>

#include "imagekit/CxImage.h"
#include "imagekit/FormatInfo.h"
#include "job/CopyRules.h"
#include "job/FormatTable.h"

namespace jobtest {
namespace {

// What a command prints; its error output too when asked for.
std::string Output(const std::string& cmd, bool withErrors = false)
{
    std::string out;
    if (FILE* p = popen((cmd + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The picture as a PNG written by a decoder that is not ours.
std::string Decoded(const std::string& path)
{
    const std::string png = path + ".decoded.png";
    const std::string ext = GetExtension(path);
    const std::string cmd = ext == "webp"   ? "dwebp '" + path + "' -o '" + png + "'"
                            : ext == "jxl"  ? "djxl '" + path + "' '" + png + "'"
                            : ext == "avif" ? "avifdec '" + path + "' '" + png + "'"
                            : ext == "heic" ? "heif-convert '" + path + "' '" + png + "'"
                                            : "convert-im6.q16 '" + path + "[0]' '" + png + "'";
    return Shell(cmd) ? png : std::string();
}

struct Rgba {
    int r = -1, g = -1, b = -1, a = -1;
};
Rgba PixelOf(const std::string& png, int x, int y)
{
    const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    const std::string out = Output("convert-im6.q16 '" + png + "' -format '%[fx:int(255*" + p + ".r+0.5)] %[fx:int(255*" + p +
                                   ".g+0.5)] %[fx:int(255*" + p + ".b+0.5)] %[fx:int(255*" + p + ".a+0.5)]' info:");
    Rgba c;
    std::sscanf(out.c_str(), "%d %d %d %d", &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool IsWhite(const Rgba& c) { return c.r >= 235 && c.g >= 235 && c.b >= 235 && c.a == 255; }

// Root-mean-square difference of two pictures of one size, 0..1.
double Difference(const std::string& a, const std::string& b)
{
    const std::string out = Output("compare-im6.q16 -metric RMSE '" + a + "' '" + b + "' null:", true);
    const std::size_t open = out.find('(');
    return open == std::string::npos ? -1 : std::atof(out.c_str() + open + 1);
}

class CopiesJob : public ResampleJob {
protected:
    // Sections ResampleControls and Copies, each from "Key=Value" lines.
    void Settings(const std::string& controls, const std::string& copies)
    {
        auto lines = [](const std::string& text) {
            std::string body;
            std::size_t start = 0;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                body += text.substr(start, end - start) + "\r\n";
                start = end == std::string::npos ? text.size() : end + 1;
            }
            return body;
        };
        m_dir.Write("moravel.ini", kMainIni + "\r\n[ResampleControls]\r\n" + lines(controls) + "\r\n[Copies]\r\n" + lines(copies));
    }

    // 40 x 30: the left half fully transparent over black, the right half an
    // opaque gradient.
    void HalfTransparentPng(const std::string& name)
    {
        QImage img(40, 30, QImage::Format_ARGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, x < 20 ? qRgba(0, 0, 0, 0) : qRgba(200, y * 8, 40, 255));
        ASSERT_TRUE(img.save(QString::fromStdString(Host(name)), "PNG"));
    }

    // The half-transparent picture in every format the kit writes, made by
    // the kit from the PNG ("from_png.png", "from_jpg.jpg", ...).
    std::vector<std::string> EverySource()
    {
        HalfTransparentPng("from_png.png");
        std::vector<std::string> names;
        for (const FormatInfo& f : ImageFormats()) {
            if (!f.canWrite)
                continue;
            const std::string name = std::string("from_") + f.extensions[0] + "." + f.extensions[0];
            if (f.code != CXIMAGE_FORMAT_PNG) {
                CxImage image(("C:\\pics\\from_png.png"), CXIMAGE_FORMAT_PNG);
                SaveOptions fit;
                fit.fitWriter = true;
                image.SetSaveOptions(fit);
                EXPECT_TRUE(image.Save(("C:\\pics\\" + name).c_str(), f.code)) << name << ": " << image.GetLastError();
            }
            names.push_back(name);
        }
        return names;
    }
};

// ---------------------------------------------------------------------------
// Every source format into a few targets.

struct Target {
    const char* ext;
    bool keepsAlpha;   // a transparent source stays transparent
    bool blackAndWhite;
};
constexpr Target kTargets[] = {
    {"jpg", false, false}, {"png", true, false}, {"gif", true, false}, {"wbmp", false, true}, {"webp", true, false},
    {"tga", true, false},
};
// Sources whose picture is still transparent (the kit made the others opaque on white).
bool SourceKeepsAlpha(const std::string& ext)
{
    return ext != "jpg" && ext != "pcx" && ext != "wbmp";
}

TEST_F(CopiesJob, EverySourceFormatIntoEachTarget)
{
    const std::vector<std::string> sources = EverySource();
    ASSERT_GE(sources.size(), 13u);
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.ext);
        Settings("CheckBoxUsePrefix=1\nEditPrefix=small_\nPromptWhenOverwriting=1", std::string("SaveAs=") + t.ext);
        m_messages.clear();
        Run(sources, [](CResampleDlg& d) { TypePercent(d, "50"); });
        EXPECT_TRUE(m_messages.empty()) << m_messages.front();
        EXPECT_EQ(m_steps, int(sources.size()));
        for (const std::string& source : sources) {
            const std::string sourceExt = GetExtension(source);
            SCOPED_TRACE(source);
            const std::string copy = "small_" + source.substr(0, source.rfind('.')) + "." + t.ext;
            ASSERT_TRUE(Exists(copy));
            const std::string png = Decoded(Host(copy));
            ASSERT_FALSE(png.empty());
            EXPECT_EQ(PixelSize(png), "20x15");
            // The left half: transparent where the copy can be, else white.
            const Rgba left = PixelOf(png, 3, 7);
            if (t.keepsAlpha && SourceKeepsAlpha(sourceExt))
                EXPECT_LT(left.a, 128);
            else
                EXPECT_TRUE(IsWhite(left)) << left.r << " " << left.g << " " << left.b << " " << left.a;
            // The right half keeps its colour (red), except in black and white.
            const Rgba right = PixelOf(png, 16, 7);
            if (t.blackAndWhite) {
                // WBMP stores one bit a pixel: black and white alone.
                EXPECT_LE(std::atoi(Output("convert-im6.q16 '" + png + "' -format '%k' info:").c_str()), 2);
                EXPECT_TRUE(right.r == right.g && right.g == right.b);
            } else if (sourceExt != "wbmp") {
                EXPECT_GT(right.r, 150);
                EXPECT_EQ(right.a, 255);
            }
        }
    }
}

TEST_F(CopiesJob, ThePrefixAndTheNewExtensionMakeTheName)
{
    struct Case {
        const char* saveAs;
        const char* source;
        const char* copy;
    } cases[] = {
        {"jpg", "photo.heic", "small_photo.jpg"},
        {"jpg", "photo.jpeg", "small_photo.jpg"},
        {"JPG", "Photo.PNG", "small_Photo.jpg"},
        {"heic", "photo.png", "small_photo.heic"},
        {"", "photo.png", "small_photo.png"},
        {"wmf", "photo.png", "small_photo.png"},    // no writer: the original's format
        {"xyz", "photo.png", "small_photo.png"},
    };
    for (const Case& c : cases) {
        settings::CopySettings stored;
        stored.saveAs = c.saveAs;
        OutputRules rules;
        rules.usePrefix = true;
        rules.prefix = "small_";
        rules.copies = CopyRulesFrom(stored);
        EXPECT_EQ(OutputPath(rules, "C:\\pics", c.source), std::string("C:\\pics\\") + c.copy) << c.saveAs;
    }
}

TEST_F(CopiesJob, QuestionReadOnlyAndSameSizeGuardApplyToTheCopysName)
{
    HalfTransparentPng("a.png");
    Picture("a.jpg", 40, 30, "JPEG");
    const std::string original = m_dir.Read("c/pics/a.jpg");
    // The copy of a.png is a.jpg, which exists: the question names it.
    Settings("PromptWhenOverwriting=0", "SaveAs=jpg");
    m_onMessage = [](const MessageBoxRequest&) { return IDNO; };
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{OverwriteQuestion("C:\\pics\\a.jpg")});
    EXPECT_EQ(m_dir.Read("c/pics/a.jpg"), original);
    // Read-only: refused without a question.
    m_onMessage = {};
    m_messages.clear();
    Settings("PromptWhenOverwriting=1", "SaveAs=jpg");
    fs::permissions(Host("a.jpg"), fs::perms::owner_read);
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{kSaveError});
    EXPECT_EQ(m_dir.Read("c/pics/a.jpg"), original);
    fs::permissions(Host("a.jpg"), fs::perms::owner_all);
    // A JPEG at its own size saved as a JPEG over itself is still refused.
    m_messages.clear();
    Run({"a.jpg"}, [](CResampleDlg& d) { TypePercent(d, "100"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{SameSizeOverSourceMessage("C:\\pics\\a.jpg")});
    EXPECT_EQ(m_dir.Read("c/pics/a.jpg"), original);
}

// a.png and a.bmp both make a.jpg: the second never silently replaces the first.
TEST_F(CopiesJob, TwoPicturesMakingOneCopyName)
{
    Picture("a.png", 40, 30, "PNG");
    Picture("a.bmp", 80, 30, "BMP");
    Picture("b.gif", 60, 60, "PNG");
    fs::rename(Host("b.gif"), Host("b.png"));
    fs::create_directories(m_dir / "c/out");
    const std::string controls = "CheckBoxSpecialDir=1\nEditSpecialDir=C:\\out\n";
    // With the question on, the second brings it (answered No here).
    Settings(controls + "PromptWhenOverwriting=0", "SaveAs=jpg");
    m_onMessage = [](const MessageBoxRequest& r) { return (r.type & 0x0F) == MB_YESNO ? IDNO : IDOK; };
    Run({"a.png", "a.bmp", "b.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{OverwriteQuestion("C:\\out\\a.jpg")});
    EXPECT_EQ(PixelSize(m_dir / "c/out/a.jpg"), "20x15");
    EXPECT_EQ(m_steps, 3);
    // With the question off, the second is refused and says so; the third,
    // of another name, is written.
    fs::remove_all(m_dir / "c/out");
    fs::create_directories(m_dir / "c/out");
    m_messages.clear();
    m_onMessage = {};
    Settings(controls + "PromptWhenOverwriting=1", "SaveAs=jpg");
    Run({"a.png", "A.bmp", "b.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(m_messages, std::vector<std::string>{SecondCopyMessage("C:\\out\\A.jpg", "C:\\pics\\A.bmp")});
    EXPECT_EQ(PixelSize(m_dir / "c/out/a.jpg"), "20x15");
    EXPECT_EQ(PixelSize(m_dir / "c/out/b.jpg"), "30x30");
    EXPECT_FALSE(fs::exists(m_dir / "c/out/A.jpg"));
    EXPECT_EQ(m_steps, 3);
    // A file that was there before the job is replaced as asked.
    m_messages.clear();
    Run({"a.png"}, [](CResampleDlg& d) { TypePercent(d, "25"); });
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(PixelSize(m_dir / "c/out/a.jpg"), "10x7");
}

// ---------------------------------------------------------------------------
// Quality, lossless, size, date.

TEST_F(CopiesJob, QualityReachesEveryLossyWriter)
{
    // A photo-like picture: noise makes every encoder's quality tell.
    QImage img(96, 64, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            seed = seed * 1103515245u + 12345u;
            img.setPixel(x, y, qRgb((x * 3 + int(seed >> 24) / 4) & 255, (y * 4) & 255, int(seed >> 16) & 255));
        }
    ASSERT_TRUE(img.save(QString::fromStdString(Host("photo.jpg")), "JPEG", 100));
    Settings("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\ref\nPromptWhenOverwriting=1", "SaveAs=png");
    fs::create_directories(m_dir / "c/ref");
    Run({"photo.jpg"}, [](CResampleDlg& d) { TypePercent(d, "100"); });
    const std::string reference = m_dir / "c/ref/photo.png";
    ASSERT_TRUE(fs::exists(reference));
    for (const char* ext : {"jpg", "webp", "avif", "heic", "jxl"}) {
        SCOPED_TRACE(ext);
        std::uintmax_t bytes[2];
        double difference[2];
        const int qualities[2] = {20, 95};
        for (int i = 0; i < 2; ++i) {
            const std::string folder = "q" + std::to_string(qualities[i]);
            fs::create_directories(m_dir / ("c/" + folder));
            Settings("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\" + folder + "\nPromptWhenOverwriting=1",
                     std::string("SaveAs=") + ext + "\nQuality=" + std::to_string(qualities[i]));
            m_messages.clear();
            Run({"photo.jpg"}, [](CResampleDlg& d) { TypePercent(d, "100"); });
            EXPECT_TRUE(m_messages.empty());
            const std::string copy = m_dir / ("c/" + folder + "/photo." + ext);
            ASSERT_TRUE(fs::exists(copy));
            bytes[i] = fs::file_size(copy);
            difference[i] = Difference(Decoded(copy), reference);
        }
        EXPECT_LT(bytes[0], bytes[1]);
        EXPECT_GT(difference[0], difference[1]);
        EXPECT_GE(difference[1], 0);
    }
}

TEST_F(CopiesJob, LosslessSourcesStayLosslessInWebpAndJpegXl)
{
    HalfTransparentPng("flat.png");
    // Opaque, so that the comparison sees every pixel.
    Picture("grad.png", 40, 30, "PNG");
    for (const char* ext : {"webp", "jxl"}) {
        SCOPED_TRACE(ext);
        Settings("CheckBoxUsePrefix=1\nEditPrefix=c_\nPromptWhenOverwriting=1",
                 std::string("SaveAs=") + ext + "\nQuality=10");
        Run({"grad.png"}, [](CResampleDlg& d) { TypePercent(d, "100"); });
        EXPECT_EQ(Difference(Decoded(Host(std::string("c_grad.") + ext)), Host("grad.png")), 0.0);
    }
}

TEST_F(CopiesJob, NeverLargerKeepsThePicturesOwnSizeInTheChosenFormat)
{
    Picture("small.png", 40, 30, "PNG");
    Picture("big.png", 400, 300, "PNG");
    Settings("CheckBoxUsePrefix=1\nEditPrefix=x_\nPromptWhenOverwriting=1", "SaveAs=jpg\nNeverEnlarge=1");
    Run({"small.png", "big.png"}, [](CResampleDlg& d) { TypeWidth(d, "200"); });
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Size("x_small.jpg"), "40x30");
    EXPECT_EQ(Size("x_big.jpg"), "200x150");
    // Without the rule the small one grows, as before.
    Settings("CheckBoxUsePrefix=1\nEditPrefix=x_\nPromptWhenOverwriting=1", "SaveAs=jpg");
    Run({"small.png"}, [](CResampleDlg& d) { TypeWidth(d, "200"); });
    EXPECT_EQ(Size("x_small.jpg"), "200x150");
}

TEST_F(CopiesJob, KeepDateGivesEachCopyItsSourcesTime)
{
    Picture("old.jpg", 40, 30, "JPEG");
    HalfTransparentPng("old.png");
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(Host("old.jpg"), past);
    fs::last_write_time(Host("old.png"), past - std::chrono::hours(1));
    // The JPEG is written while it loads, the PNG saved after; both get their date.
    Settings("CheckBoxUsePrefix=1\nEditPrefix=k_\nPromptWhenOverwriting=1", "KeepDate=1");
    Run({"old.jpg", "old.png"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_EQ(fs::last_write_time(Host("k_old.jpg")), fs::last_write_time(Host("old.jpg")));
    EXPECT_EQ(fs::last_write_time(Host("k_old.png")), fs::last_write_time(Host("old.png")));
    Settings("CheckBoxUsePrefix=1\nEditPrefix=n_\nPromptWhenOverwriting=1", "KeepDate=0");
    Run({"old.jpg"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_GT(fs::last_write_time(Host("n_old.jpg")), past + std::chrono::hours(24 * 399));
}

// ---------------------------------------------------------------------------
// Metadata.

TEST_F(CopiesJob, MetadataKeptWithoutTheLocationOrNotAtAll)
{
    Picture("gps.jpg", 64, 48, "JPEG");
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Make=TestCam -Model=One -GPSLatitude=48.8584 -GPSLatitudeRef=N "
                      "-GPSLongitude=2.2945 -GPSLongitudeRef=E '" + Host("gps.jpg") + "'"));
    ASSERT_TRUE(Shell("convert-im6.q16 '" + Host("gps.jpg") + "' -quality 95 '" + Host("gps.png") + "'"));
    struct Case {
        const char* rule;
        bool make, location;
    } cases[] = {{"0", true, true}, {"1", true, false}, {"2", false, false}};
    for (const char* ext : {"jpg", "webp", "heic", "jxl"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ext) + " Metadata=" + c.rule);
            const std::string prefix = std::string("m") + c.rule + "_";
            Settings("CheckBoxUsePrefix=1\nEditPrefix=" + prefix + "\nPromptWhenOverwriting=1",
                     std::string("SaveAs=") + ext + "\nMetadata=" + c.rule);
            // Shrunk both ways, the JPEG's copy is written while it loads.
            Run({"gps.jpg"}, [](CResampleDlg& d) { TypePercent(d, "50"); });
            const std::string copy = Host(prefix + "gps." + ext);
            ASSERT_TRUE(fs::exists(copy));
            EXPECT_EQ(Output("exiftool -s3 -Make '" + copy + "'"), c.make ? "TestCam" : "");
            EXPECT_EQ(Output("exiftool -s3 -GPSLatitude '" + copy + "'").empty(), !c.location);
            EXPECT_EQ(Output("exiftool -s3 -GPS:all '" + copy + "'").empty(), !c.location);
        }
    }
}

// ---------------------------------------------------------------------------
// A settings file from before the Copies page.

TEST_F(CopiesJob, ASettingsFileWithoutTheSectionMakesTheCopiesAsBefore)
{
    const std::vector<std::string> sources = EverySource();
    // Each copy as the kit made it before: loaded resized, saved in its own format.
    fs::create_directories(m_dir / "c/before");
    for (const std::string& name : sources) {
        const ImageFormat format = *FindImageFormat(name);
        CxImage image;
        ASSERT_TRUE(image.LoadResized(("C:\\pics\\" + name).c_str(), format, SizeRule::Percentage(50)));
        ASSERT_TRUE(image.Save(("C:\\before\\" + name).c_str(), format)) << name;
    }
    fs::create_directories(m_dir / "c/after");
    Controls("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\after\nPromptWhenOverwriting=1");
    Run(sources, [](CResampleDlg& d) { TypePercent(d, "50"); });
    EXPECT_TRUE(m_messages.empty());
    for (const std::string& name : sources)
        EXPECT_EQ(m_dir.Read("c/after/" + name), m_dir.Read("c/before/" + name)) << name;
    // An empty section is the same as none.
    fs::remove_all(m_dir / "c/after");
    fs::create_directories(m_dir / "c/after");
    Settings("CheckBoxSpecialDir=1\nEditSpecialDir=C:\\after\nPromptWhenOverwriting=1", "");
    Run(sources, [](CResampleDlg& d) { TypePercent(d, "50"); });
    for (const std::string& name : sources)
        EXPECT_EQ(m_dir.Read("c/after/" + name), m_dir.Read("c/before/" + name)) << name;
}

} // namespace
} // namespace jobtest
