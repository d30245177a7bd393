/*
 * Checks how a file name's extension maps to an image format code. GetImageFormat returns the code
 * for a known extension in any letter case. For a name with no extension, or one it does not know,
 * it shows a message naming the file and throws CStdEx. IsPictureName and the lookup are also
 * checked against each row of the kit's ImageFormats table.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "platform/window/seams.h"
#include "platform/window/types.h"
#include "job/FormatTable.h"
#include "app/BrowserRows.h"
#include "imagekit/FormatInfo.h"

namespace {

class FormatTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook stands in for the message box: it keeps the text and answers OK at once, so no
        // box waits for a user.
        plat::SetMessageBoxHook([this](const plat::MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            return plat::IDOK;
        });
    }
    // The empty hook is set again so the lambda, which holds this fixture's pointer, is not called
    // once the fixture is gone.
    void TearDown() override { plat::SetMessageBoxHook({}); }
    std::vector<std::string> m_messages;
};

TEST_F(FormatTable, KnownExtensionsInAnyCase)
{
    struct Case {
        const char* name;
        ImageFormat format;
    } cases[] = {
        {"a.bmp", 0}, {"Holiday.JPG", 2}, {"x.Jpeg", 2}, {"g.gif", 1}, {"p.PNG", 3},
        {"i.ico", 4}, {"t.tiff", 5},      {"a.TIF", 5},  {"t.tga", 6}, {"p.pcx", 7},
        {"w.wbmp", 8}, {"picture.wmf", 9}, {"picture.emf", 9},
        {"web.WebP", 10}, {"photo.avif", 11}, {"IMG_0001.HEIC", 12}, {"burst.heif", 12}, {"scan.jxl", 13},
        {"C:\\my.folder\\shot.png", 3},   // only the last dot counts
    };
    // Letter case never matters, and some extensions share one code: JPG and Jpeg, tif and tiff,
    // wmf and emf, heic and heif.
    for (const Case& c : cases)
        EXPECT_EQ(GetImageFormat(c.name), c.format) << c.name;
    EXPECT_TRUE(m_messages.empty());
}

// A name that ends in a dot counts as having no extension. A folder's own dot is never taken as
// the extension, and the message keeps the name as passed.
TEST_F(FormatTable, FailuresShowTheNameAsPassedAndRaise)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"readme", "readme do not have an extension"},
        {"picture.", "picture. do not have an extension"},
        {"scan.mng", "The extension of scan.mng is not a known image type"},
        {"scan.j2k", "The extension of scan.j2k is not a known image type"},
        {"photo.jpg.bak", "The extension of photo.jpg.bak is not a known image type"},
        {"shot.jpe", "The extension of shot.jpe is not a known image type"},
        {"x. jpg", "The extension of x. jpg is not a known image type"},   // no trimming
        {"C:\\my.pictures\\readme", "The extension of C:\\my.pictures\\readme is not a known image type"},
    };
    for (const Case& c : cases) {
        // The list is cleared for each name, so the comparison shows that each failure gives
        // exactly one message.
        m_messages.clear();
        EXPECT_THROW(GetImageFormat(c.name), CStdEx) << c.name;
        EXPECT_EQ(m_messages, std::vector<std::string>{c.message}) << c.name;
    }
}

// The folder list shows what the format lookup takes, and the few
// extensions it lists without a reader; both come from the kit's table.
TEST_F(FormatTable, TheFolderListShowsEveryReadableFormatAndTheListedUnreadableOnes)
{
    // Null entries are skipped. Every other extension is tried in lower and upper case and must
    // map back to its own row's code.
    for (const FormatInfo& f : ImageFormats())
        for (const char* e : f.extensions) {
            if (!e)
                continue;
            std::string upper = e;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(IsPictureName(std::string("a.") + e)) << e;
            EXPECT_TRUE(IsPictureName("B." + upper)) << upper;
            EXPECT_EQ(GetImageFormat(std::string("a.") + e), f.code) << e;
        }
    for (const char* listed : {"scan.mng", "scan.JNG", "scan.j2k", "scan.jp2", "scan.jbg"}) {
        EXPECT_TRUE(IsPictureName(listed)) << listed;
        EXPECT_FALSE(FindImageFormat(listed)) << listed;
    }
    for (const char* other : {"notes.txt", "shot.jpe", "readme", "photo.jpg.bak"})
        EXPECT_FALSE(IsPictureName(other)) << other;
    EXPECT_TRUE(m_messages.empty());
}

// The extension is empty when there is no dot or the dot is last; a leading dot leaves the rest as
// the extension.
TEST(Extension, TextAfterTheLastDot)
{
    EXPECT_EQ(GetExtension("a.b.c"), "c");
    EXPECT_EQ(GetExtension("noext"), "");
    EXPECT_EQ(GetExtension("trailing."), "");
    EXPECT_EQ(GetExtension(".hidden"), "hidden");
}

} // namespace
