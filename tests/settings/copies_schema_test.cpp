// The [Copies] section: a file without it (every settings file written before
// the Copies page) reads as the copies always were, hand-edited values are
// brought into range, and writing it touches no other section.
#include "settings/Schema.h"

#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own temporary folder holding one settings file. SetUp fails the
// test if the folder cannot be made, and TearDown deletes the folder with whatever the test left
// in it.
class CopiesSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array,
        // and the folder name is read back from it.
        char tmpl[] = "/tmp/moravel-copies-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload stops a failed removal from throwing during teardown.
        fs::remove_all(m_dir, ec);
    }
    // CIniFile is handed the drive-style program path, while WriteBytes and ReadBytes reach the
    // same file through the host path.
    std::string ProgramPath() const { return plat::ToDrivePath(m_dir + "/moravel.ini"); }
    void WriteBytes(const std::string& bytes) const
    {
        // Binary mode writes the CRLF line ends exactly as given, and trunc replaces any earlier
        // content.
        std::ofstream f(m_dir + "/moravel.ini", std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    std::string ReadBytes() const
    {
        std::ifstream f(m_dir + "/moravel.ini", std::ios::binary);
        // Reads the whole file unchanged, so the comparisons also check line ends and the absence
        // of any extra bytes.
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string m_dir;
};

// A settings file as the program wrote it before the Copies page.
const char kOldFile[] =
    "[Path]\r\nStartupPath=C:\\home\\ann\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=10\r\nTopCoordinate=20\r\nWidth=800\r\nHeight=600\r\nInitialState=0\r\n\r\n"
    "[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\n"
    "EditSpecialDir=\r\nPromptWhenOverwriting=0\r\n\r\n"
    "[Resample]\r\nHeightPixel=0\r\nWidthPixel=0\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n";

TEST_F(CopiesSchemaTest, OldFileReadsAsTheCopiesAlwaysWere)
{
    WriteBytes(kOldFile);
    // With 0 as the second argument the object has the file's text as soon as it is constructed,
    // so ReadCopies can run straight away.
    CIniFile ini(ProgramPath().c_str(), 0);
    const settings::CopySettings copies = settings::ReadCopies(ini);
    EXPECT_EQ(copies.saveAs, "");
    EXPECT_EQ(copies.quality, 75);
    EXPECT_FALSE(copies.neverEnlarge);
    EXPECT_FALSE(copies.keepDate);
    EXPECT_EQ(copies.metadata, settings::MetadataRule::KeepAll);
    // Comparing with a default-built CopySettings ties the field checks above to the struct's own
    // defaults: empty saveAs, quality 75, both boxes off, and KeepAll.
    EXPECT_EQ(copies, settings::CopySettings{});
    // Reading leaves the file as it was.
    EXPECT_EQ(ReadBytes(), kOldFile);
}

// One parameter set: name labels the generated test, section is appended under a [Copies] header,
// and expected is what ReadCopies must return for it.
struct ReadCase {
    const char* name;
    const char* section;   // the lines of [Copies]
    settings::CopySettings expected;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CopiesReadTest : public CopiesSchemaTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CopiesReadTest, ReadsTheValues)
{
    // kOldFile ends without an empty line, so the leading CRLF sets the new section off the way a
    // write does.
    WriteBytes(std::string(kOldFile) + "\r\n[Copies]\r\n" + GetParam().section);
    CIniFile ini(ProgramPath().c_str(), 0);
    const settings::CopySettings copies = settings::ReadCopies(ini);
    const settings::CopySettings& want = GetParam().expected;
    // Fields are compared one at a time so a failure names the field that differs. The cast lets
    // gtest print the metadata values as numbers.
    EXPECT_EQ(copies.saveAs, want.saveAs);
    EXPECT_EQ(copies.quality, want.quality);
    EXPECT_EQ(copies.neverEnlarge, want.neverEnlarge);
    EXPECT_EQ(copies.keepDate, want.keepDate);
    EXPECT_EQ(int(copies.metadata), int(want.metadata));
}

using settings::MetadataRule;
// Quality is clamped, so 250 reads as 100 and 0 reads as 1. A box is on only for the value 1, so 2
// and "yes" both read as off. Metadata=3 falls back to KeepAll. An empty SaveAs stays empty while
// the other keys still apply.
INSTANTIATE_TEST_SUITE_P(Cases, CopiesReadTest, ::testing::Values(
    ReadCase{"EmptySection", "", {}},
    ReadCase{"AllSet", "SaveAs=jpg\r\nQuality=85\r\nNeverEnlarge=1\r\nKeepDate=1\r\nMetadata=1\r\n",
             {"jpg", 85, true, true, MetadataRule::RemoveLocation}},
    ReadCase{"RemoveAll", "Metadata=2\r\n", {"", 75, false, false, MetadataRule::RemoveAll}},
    ReadCase{"QualityAboveRange", "Quality=250\r\n", {"", 100, false, false, MetadataRule::KeepAll}},
    ReadCase{"QualityBelowRange", "Quality=0\r\n", {"", 1, false, false, MetadataRule::KeepAll}},
    ReadCase{"BoxesOnlyOnWithOne", "NeverEnlarge=2\r\nKeepDate=yes\r\n", {}},
    ReadCase{"UnknownMetadataKeepsAll", "Metadata=3\r\n", {}},
    ReadCase{"EmptySaveAsIsTheOriginal", "SaveAs=\r\nQuality=40\r\n", {"", 40, false, false, MetadataRule::KeepAll}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopiesSchemaTest, WritingAddsTheSectionAndTouchesNothingElse)
{
    WriteBytes(kOldFile);
    CIniFile ini(ProgramPath().c_str(), 0);
    settings::CopySettings copies;
    copies.saveAs = "webp";
    copies.quality = 60;
    copies.keepDate = true;
    copies.metadata = MetadataRule::RemoveAll;
    // WriteCopies changes only the object's text, and the file changes only when Save runs. Both
    // return 0 on success.
    ASSERT_EQ(settings::WriteCopies(ini, copies), 0);
    ASSERT_EQ(ini.Save(), 0);
    // The section is appended after one empty line with all five keys, including NeverEnlarge=0
    // for the field left at its default. The old sections keep their bytes.
    EXPECT_EQ(ReadBytes(), std::string(kOldFile) +
                               "\r\n[Copies]\r\nSaveAs=webp\r\nQuality=60\r\nNeverEnlarge=0\r\nKeepDate=1\r\nMetadata=2\r\n");
    // A second object reloads the saved file, so the round trip goes through the disk rather than
    // through the first object's text.
    CIniFile again(ProgramPath().c_str(), 0);
    EXPECT_EQ(settings::ReadCopies(again), copies);
    // The Files page's keys read as before.
    const settings::OutputSettings output = settings::ReadOutput(again);
    // These values match the [ResampleControls] lines of kOldFile, so appending [Copies] did not
    // disturb the Files page's reads.
    EXPECT_EQ(output.prefixBox, 1);
    EXPECT_EQ(output.prefix, "small_");
    EXPECT_EQ(output.overwriteBox, 0);
}

} // namespace
