/*
 * Tests CxImage's public loading, saving and resampling against BMP fixtures and files written
 * into a temporary folder. Loading checks which error message each failure leaves: none for a
 * missing file, the reader's own text for bad contents. Saving works on a fixture that copies a
 * palette BMP into an empty folder and keeps its bytes, so each test can check that a refused save
 * leaves the target unchanged and no temporary file beside it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imagekit/CxImage.h"
#include "kit_test_support.h"

namespace {

using kittest::TempDir;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Counts every entry in the folder, so a temporary file left behind by a save makes the count one
// higher than expected.
std::size_t FilesIn(const std::string& dir)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

TEST(CxImageLoad, MissingFileIsInvalidWithAnEmptyMessage)
{
    TempDir dir;
    CxImage img(dir.File("absent.bmp").c_str(), CXIMAGE_FORMAT_BMP);
    EXPECT_FALSE(img.IsValid());
    EXPECT_STREQ(img.GetLastError(), "");
    EXPECT_EQ(img.GetWidth(), 0u);
}

TEST(CxImageLoad, ReaderFailureGivesTheReadersMessage)
{
    TempDir dir;
    WriteText(dir.File("a.bmp"), "definitely not a bitmap");
    CxImage img(dir.File("a.bmp").c_str(), CXIMAGE_FORMAT_BMP);
    EXPECT_FALSE(img.IsValid());
    EXPECT_STREQ(img.GetLastError(), "Not a BMP file");
}

TEST(CxImageLoad, CodesAboveNineAreRefused)
{
    // The file is a valid BMP, so the load can fail only because of the format code 10.
    CxImage img(kittest::DataPath("bmp/valid/rgb24.bmp").c_str(), 10);
    EXPECT_FALSE(img.IsValid());
    EXPECT_STRNE(img.GetLastError(), "");
}

TEST(CxImageLoad, TheCodeAloneChoosesTheReader)
{
    // A good BMP file read as TGA fails: the kit never sniffs contents.
    CxImage img(kittest::DataPath("bmp/valid/rgb24.bmp").c_str(), CXIMAGE_FORMAT_TGA);
    EXPECT_FALSE(img.IsValid());
    EXPECT_STRNE(img.GetLastError(), "");
}

TEST(CxImageLoad, ProgramPathsAndQualityAfterLoading)
{
    // C: is the host's root: the kit opens program paths through the file services.
    std::string host = kittest::DataPath("bmp/valid/rgb24.bmp");
    // Prefixing "C:" and turning each slash into a backslash gives the program form of the host
    // path, e.g. "/d/rgb24.bmp" becomes "C:\d\rgb24.bmp".
    std::string program = "C:" + host;
    for (char& c : program)
        if (c == '/')
            c = '\\';
    CxImage img(program.c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid()) << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 23u);
    EXPECT_EQ(img.GetHeight(), 15u);
    EXPECT_EQ(img.GetBpp(), 24);
    // A freshly loaded BMP reports JPEG quality 75; SetJpegQuality then changes what
    // GetJpegQuality returns.
    EXPECT_EQ(img.GetJpegQuality(), 75);
    img.SetJpegQuality(90);
    EXPECT_EQ(img.GetJpegQuality(), 90);
}

class CxImageSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_source = m_dir.File("source.bmp");
        std::filesystem::copy_file(kittest::DataPath("bmp/valid/pal8.bmp"), m_source);
        m_before = kittest::ReadBytes(m_source);
    }
    // The folder starts empty, so after SetUp it holds only m_source.
    TempDir m_dir;
    std::string m_source;
    // The source file's bytes before any test touches it.
    std::vector<std::uint8_t> m_before;
};

TEST_F(CxImageSave, RefusalsKeepTheExistingFileAndLeaveNoTemporary)
{
    struct Case {
        const char* fixture;
        long width;   // resampled to this width first when not 0
        ImageFormat format;
        const char* message;
    } cases[] = {
        {"bmp/valid/pal8.bmp", 0, CXIMAGE_FORMAT_WMF, "Save WMF not supported"},
        {"bmp/valid/pal8.bmp", 0, CXIMAGE_FORMAT_WBMP, "Can't save this image as WBMP"},
        {"bmp/valid/pal4.bmp", 0, CXIMAGE_FORMAT_TGA, "Bit depth must be 8 or 24"},
        {"bmp/valid/mono1.bmp", 0, CXIMAGE_FORMAT_TGA, "Bit depth must be 8 or 24"},
        {"bmp/valid/rgb24.bmp", 256, CXIMAGE_FORMAT_ICO, "Can't save this image as icon"},
    };
    for (const Case& c : cases) {
        CxImage img(kittest::DataPath(c.fixture).c_str(), CXIMAGE_FORMAT_BMP);
        ASSERT_TRUE(img.IsValid()) << c.fixture;
        // Only the ICO row resizes first, keeping the height and widening the picture to 256
        // before the save.
        if (c.width) {
            ASSERT_TRUE(img.Resample(c.width, long(img.GetHeight())));
        }
        // Each save targets the source file itself, so a refusal must leave its bytes and a folder
        // count of one.
        EXPECT_FALSE(img.Save(m_source.c_str(), c.format));
        EXPECT_STREQ(img.GetLastError(), c.message);
        EXPECT_EQ(kittest::ReadBytes(m_source), m_before);
        EXPECT_EQ(FilesIn(m_dir.Path()), 1u);
    }
}

TEST_F(CxImageSave, ReplacesTheTargetOnSuccess)
{
    CxImage img(m_source.c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid());
    // Saving over the file being replaced must still leave one entry, and reloading it must give
    // the new width.
    ASSERT_TRUE(img.Resample(10, 7));
    ASSERT_TRUE(img.Save(m_source.c_str(), CXIMAGE_FORMAT_BMP)) << img.GetLastError();
    EXPECT_EQ(FilesIn(m_dir.Path()), 1u);
    CxImage back(m_source.c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetWidth(), 10u);
    // The palette picture stays at 8 bits through the BMP round trip.
    EXPECT_EQ(back.GetBpp(), 8);
    EXPECT_TRUE(kittest::SameColours(*img.Picture(), *back.Picture()));
}

TEST_F(CxImageSave, FolderThatDoesNotExistFailsWithAMessage)
{
    CxImage img(m_source.c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid());
    EXPECT_FALSE(img.Save(m_dir.File("no/such/folder/x.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_STRNE(img.GetLastError(), "");
    // A default-constructed image holds no picture, so Save refuses and creates no file.
    CxImage invalid;
    EXPECT_FALSE(invalid.Save(m_dir.File("y.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("y.bmp")));
    // A code one past the last format is refused before any file is created.
    EXPECT_FALSE(img.Save(m_dir.File("z.bmp").c_str(), CXIMAGE_FORMAT_LAST + 1));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("z.bmp")));
}

TEST(CxImageResample, InvalidPictureAndOtherModesAreRefused)
{
    CxImage invalid;
    EXPECT_FALSE(invalid.Resample(10, 10));
    CxImage img(kittest::DataPath("bmp/valid/rgb24.bmp").c_str(), CXIMAGE_FORMAT_BMP);
    ASSERT_TRUE(img.IsValid());
    // The third argument 1 is a mode Resample refuses, and the width stays at 23.
    EXPECT_FALSE(img.Resample(10, 10, 1));
    EXPECT_EQ(img.GetWidth(), 23u);
    // Enlarging from 23 x 15 to 533 x 399 is accepted.
    EXPECT_TRUE(img.Resample(533, 399));
    EXPECT_EQ(img.GetWidth(), 533u);
    EXPECT_EQ(img.GetHeight(), 399u);
}

} // namespace
