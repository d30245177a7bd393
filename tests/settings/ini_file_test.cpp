// CIniFile: load normalisation, reads and writes on the raw text, byte-exact
// saves, refused writes, failed saves that keep the old file, and number
// conversions that ignore the user's locale.
#include "settings/IniFile.h"

#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test; files are named to CIniFile as program paths.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the template in place, so each test gets a folder whose name does not
        // clash with other tests or runs.
        char tmpl[] = "/tmp/moravel-ini-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing if the folder is already gone or
        // only partly removable.
        fs::remove_all(m_dir, ec);
    }

    // HostPath is the real path used by the test's own file I/O. ProgramPath converts it into the
    // drive-style path that CIniFile is given.
    std::string HostPath(const std::string& name = "moravel.ini") const { return m_dir + "/" + name; }
    std::string ProgramPath(const std::string& name = "moravel.ini") const
    {
        return plat::ToDrivePath(HostPath(name));
    }
    void WriteBytes(const std::string& bytes, const std::string& name = "moravel.ini") const
    {
        std::ofstream f(HostPath(name), std::ios::binary | std::ios::trunc);
        // Writing by size keeps the NUL bytes that some load cases embed. The check catches a
        // short write before the test relies on the file.
        f.write(bytes.data(), std::streamsize(bytes.size()));
        ASSERT_TRUE(f.good());
    }
    std::string ReadBytes(const std::string& name = "moravel.ini") const
    {
        std::ifstream f(HostPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> FolderEntries() const
    {
        // The names come back in directory order. Callers use them to confirm that no temporary
        // file is left beside the settings file.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_dir;
};

// ---------------------------------------------------------------------------
// Load: what the text becomes for a given file.

struct LoadCase {
    // file holds the raw bytes put on disk, and text is what Text() must return after Load.
    const char* name;
    std::string file;
    std::string text;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class IniLoadTest : public IniFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(IniLoadTest, NormalisesTheEnd)
{
    WriteBytes(GetParam().file);
    // With 1 as the second argument the constructor reads nothing, as the next check shows, so the
    // explicit Load is the only read.
    CIniFile ini(ProgramPath().c_str(), 1);
    EXPECT_EQ(ini.Text(), "");
    ASSERT_EQ(ini.Load(), INI_OK);
    EXPECT_EQ(ini.Text(), GetParam().text);
}

using namespace std::string_literals;

// The loaded text always ends in exactly one CRLF. An empty file, or one of only empty lines,
// becomes a single CRLF; a missing final line end is added; trailing empty lines are dropped while
// inner ones stay. Everything from the first NUL on is cut. LF-only lines are not lines, so
// "[S]\nk=v\n" gains a CRLF. The s suffix keeps the NUL inside the literal.
INSTANTIATE_TEST_SUITE_P(Cases, IniLoadTest, ::testing::Values(
    LoadCase{"EmptyFile", "", "\r\n"},
    LoadCase{"OnlyEmptyLines", "\r\n\r\n\r\n", "\r\n"},
    LoadCase{"LastLineWithoutLineEnd", "[S]\r\nk=v", "[S]\r\nk=v\r\n"},
    LoadCase{"TrailingEmptyLinesDropped", "[S]\r\nk=v\r\n\r\n\r\n", "[S]\r\nk=v\r\n"},
    LoadCase{"InnerEmptyLinesKept", "[A]\r\n\r\n\r\n[B]\r\n", "[A]\r\n\r\n\r\n[B]\r\n"},
    LoadCase{"TextStopsAtFirstNul", "[S]\r\nk=v\r\n\0[T]\r\nj=2\r\n"s, "[S]\r\nk=v\r\n"},
    LoadCase{"NulFirst", "\0[S]\r\n"s, "\r\n"},
    LoadCase{"LfOnlyLinesKeptAsBytes", "[S]\nk=v\n", "[S]\nk=v\n\r\n"},
    LoadCase{"OtherBytesUntouched", "[S]\r\nk= \t\xe9=[x]\r\n", "[S]\r\nk= \t\xe9=[x]\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, MissingFileLeavesEverythingMissingAndSaveCreatesIt)
{
    CIniFile ini(ProgramPath().c_str(), 0);
    // Loading a missing file reports INI_FILE_ERROR and leaves the text empty.
    EXPECT_EQ(ini.Load(), INI_FILE_ERROR);
    EXPECT_EQ(ini.Text(), "");

    std::string s = "keep";
    int n = 7;
    double d = 1.5;
    char buf[8] = "keep";
    // Both string overloads, the int getter and the double getter report INI_NOT_FOUND and leave
    // their outputs exactly as they were.
    EXPECT_EQ(ini.GetString("Path", "StartupPath", s), INI_NOT_FOUND);
    EXPECT_EQ(ini.GetString("Path", "StartupPath", buf, sizeof buf), INI_NOT_FOUND);
    EXPECT_EQ(ini.GetInt("MainWindow", "Width", n), INI_NOT_FOUND);
    EXPECT_EQ(ini.GetDouble("Resample", "PercentOfOriginal", d), INI_NOT_FOUND);
    EXPECT_EQ(s, "keep");
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(d, 1.5);

    // A fresh object has no text, so the first section gets no empty line.
    EXPECT_EQ(ini.SetInt("MainWindow", "InitialState", 0) + ini.SetString("Path", "StartupPath", "C:\\home\\ann"),
              0);
    // Save creates the missing file. The sections appear in the order they were written, with one
    // empty line between them. By contrast, in the empty-file write case the loaded "\r\n" puts
    // two CRLFs before the first section.
    ASSERT_EQ(ini.Save(), INI_OK);
    EXPECT_EQ(ReadBytes(), "[MainWindow]\r\nInitialState=0\r\n\r\n[Path]\r\nStartupPath=C:\\home\\ann\r\n");
}

TEST_F(IniFileTest, UnreadableFileKeepsThePreviousText)
{
    WriteBytes("[S]\r\nk=1\r\n");
    CIniFile ini(ProgramPath().c_str(), 0);
    ASSERT_EQ(ini.Text(), "[S]\r\nk=1\r\n");

    // A folder in the file's place cannot be read as a file.
    fs::remove(HostPath());
    fs::create_directory(HostPath());
    // A failed Load returns INI_FILE_ERROR and keeps the text from the earlier successful load
    // rather than clearing it.
    EXPECT_EQ(ini.Load(), INI_FILE_ERROR);
    EXPECT_EQ(ini.Text(), "[S]\r\nk=1\r\n");

    // Nor can a file beyond the size limit (sparse, so it costs no disk).
    fs::remove(HostPath());
    WriteBytes("");
    // Extending an empty file to one byte past kMaxFileBytes makes it over the limit without
    // writing its contents.
    fs::resize_file(HostPath(), CIniFile::kMaxFileBytes + 1);
    // The size check refuses the file before any read, so the earlier text still stands.
    EXPECT_EQ(ini.Load(), INI_FILE_ERROR);
    EXPECT_EQ(ini.Text(), "[S]\r\nk=1\r\n");
}

TEST_F(IniFileTest, RelativeNameIsFoundInTheWorkingFolder)
{
    WriteBytes("[Path]\r\nStartupPath=C:\\x\r\n");
    std::string old = fs::current_path();
    // Every call on the relative name runs between the two current_path changes. The results are
    // kept in locals and checked only after the old folder is restored.
    fs::current_path(m_dir);
    // The bare file name is passed as is, not through ProgramPath, so the object must resolve it
    // against the working folder.
    CIniFile ini("moravel.ini", 0);
    std::string value;
    int status = ini.GetString("Path", "StartupPath", value);
    int setStatus = ini.SetString("Path", "StartupPath", "C:\\y");
    int saveStatus = ini.Save();
    fs::current_path(old);

    EXPECT_EQ(status, INI_OK);
    EXPECT_EQ(value, "C:\\x");
    EXPECT_EQ(setStatus + saveStatus, 0);
    EXPECT_EQ(ReadBytes(), "[Path]\r\nStartupPath=C:\\y\r\n");
}

// A 10 MB file of many sections loads whole; the last section is still found.
TEST_F(IniFileTest, TenMegabyteFileLoads)
{
    std::string big;
    // Each section adds about 120 bytes, for example 12 for "[Section0]\r\n", 4 for "Key=", 100
    // x's and 4 for the line ends. The loop stops once 10,000,000 bytes are reached, and the
    // reserve avoids repeated growth.
    big.reserve(10'500'000);
    for (int i = 0; big.size() < 10'000'000; ++i)
        big += "[Section" + std::to_string(i) + "]\r\nKey=" + std::string(100, 'x') + "\r\n\r\n";
    // Putting [Path] last makes the lookup scan past every other section.
    big += "[Path]\r\nStartupPath=C:\\end\r\n";
    WriteBytes(big);

    CIniFile ini(ProgramPath().c_str(), 1);
    ASSERT_EQ(ini.Load(), INI_OK);
    // The built file already ends in one CRLF with no empty line after it, so the load changes
    // nothing and the text equals the bytes.
    EXPECT_EQ(ini.Text(), big);
    std::string value;
    ASSERT_EQ(ini.GetString("Path", "StartupPath", value), INI_OK);
    EXPECT_EQ(value, "C:\\end");
    // Replacing the 100-byte value in the first section shrinks the text near its start, and Save
    // must then write the edited text whole.
    ASSERT_EQ(ini.SetString("Section0", "Key", "short"), INI_OK);
    ASSERT_EQ(ini.Save(), INI_OK);
    EXPECT_EQ(ReadBytes(), ini.Text());
}

// ---------------------------------------------------------------------------
// Reads on a given text.

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    // 0 means found. 500 marks a lookup that finds nothing, and then value must stay "untouched".
    int status;
    std::string value;   // when status is 0
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTest, FindsTheValue)
{
    const ReadCase& c = GetParam();
    WriteBytes(c.file);
    CIniFile ini(ProgramPath().c_str(), 0);
    // The sentinel shows that a failed lookup never writes to its output.
    std::string value = "untouched";
    EXPECT_EQ(ini.GetString(c.section, c.key, value), c.status);
    EXPECT_EQ(value, c.status == INI_OK ? c.value : "untouched");
}

// Only the first matching section and the first matching key count. A header must be the exact
// whole line, so "[S] " and "x[S]" are not headers. Any line that starts with "[" ends a section's
// body, even a malformed one. Lines split on CRLF only, so a lone LF stays inside a value and
// LF-only files have no matching lines. A name containing CRLF cannot match any header.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::Values(
    ReadCase{"Plain", "[MainWindow]\r\nWidth=640\r\nHeight=480\r\n", "MainWindow", "Height", 0, "480"},
    ReadCase{"LastLineWithoutLineEnd", "[S]\r\nk=v", "S", "k", 0, "v"},
    ReadCase{"EmptyValue", "[S]\r\nk=\r\n", "S", "k", 0, ""},
    ReadCase{"ValueKeepsEqualsBracketsBlanks", "[S]\r\nk= a=b [c] \r\n", "S", "k", 0, " a=b [c] "},
    ReadCase{"SectionNameIsCaseSensitive", "[mainwindow]\r\nWidth=1\r\n", "MainWindow", "Width", 500, ""},
    ReadCase{"KeyIsCaseSensitive", "[MainWindow]\r\nwidth=1\r\n", "MainWindow", "Width", 500, ""},
    ReadCase{"FirstOfTwoSections", "[S]\r\nk=1\r\n\r\n[S]\r\nk=2\r\nj=3\r\n", "S", "k", 0, "1"},
    ReadCase{"SecondSectionNeverRead", "[S]\r\nk=1\r\n\r\n[S]\r\nj=3\r\n", "S", "j", 500, ""},
    ReadCase{"FirstOfTwoKeys", "[S]\r\nk=1\r\nk=2\r\n", "S", "k", 0, "1"},
    ReadCase{"KeyInOtherSectionOnly", "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n", "B", "k", 500, ""},
    ReadCase{"KeyInLaterSectionOnly", "[A]\r\nj=1\r\n\r\n[B]\r\nk=2\r\n", "A", "k", 500, ""},
    ReadCase{"KeyIsNotAPrefixMatch", "[S]\r\nkey2=x\r\nkey=y\r\n", "S", "key", 0, "y"},
    ReadCase{"LineWithoutEqualsIsNoEntry", "[S]\r\nk\r\nk=v\r\n", "S", "k", 0, "v"},
    ReadCase{"HeaderMustBeTheWholeLine", "[S] \r\nk=1\r\nx[S]\r\nk=2\r\n", "S", "k", 500, ""},
    ReadCase{"SectionNameIsNotAPrefix", "[Sx]\r\nk=1\r\n[S]\r\nk=2\r\n", "S", "k", 0, "2"},
    ReadCase{"BodyEndsAtBracketLine", "[S]\r\n[junk\r\nk=1\r\n", "S", "k", 500, ""},
    ReadCase{"LfOnlyLinesAreNotLines", "[S]\nk=1\n", "S", "k", 500, ""},
    ReadCase{"StrayLfStaysInTheValue", "[S]\r\nk=a\nb\r\n", "S", "k", 0, "a\nb"},
    ReadCase{"NameWithLineBreakMatchesNothing", "[A]\r\n[B]\r\nk=1\r\n", "A]\r\n[B", "k", 500, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// atoi and atof: the leading numeric part counts.
TEST_F(IniFileTest, NumbersReadLikeAtoiAndAtof)
{
    struct Case {
        const char* value;
        int asInt;
        double asDouble;
    };
    // GetInt takes the leading integer, so "3.5" gives 3, "1e3" gives 1 and "-0.25x" gives 0.
    // GetDouble takes the leading real, so "1e3" gives 1000 and "2,5" gives 2. Ints out of range
    // clamp to INT_MAX or INT_MIN.
    const Case cases[] = {
        {"", 0, 0.0},           {"abc", 0, 0.0},       {"12abc", 12, 12.0},
        {"3.5", 3, 3.5},        {"-8", -8, -8.0},      {" 42", 42, 42.0},
        {"+7", 7, 7.0},         {"1e3", 1, 1000.0},    {"50.000000", 50, 50.0},
        {"2,5", 2, 2.0},        {"-0.25x", 0, -0.25},  {"99999999999", INT_MAX, 99999999999.0},
        {"-99999999999", INT_MIN, -99999999999.0},
    };
    // All cases go into one section under keys v0, v1 and so on, so a single loaded object answers
    // every case.
    std::string file = "[N]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "v" + std::to_string(i) + "=" + cases[i].value + "\r\n";
    WriteBytes(file);
    CIniFile ini(ProgramPath().c_str(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        std::string key = "v" + std::to_string(i);
        // -1 is not an expected result in any case, so a call that reports success without storing
        // a value would show up.
        int n = -1;
        double d = -1;
        ASSERT_EQ(ini.GetInt("N", key.c_str(), n), INI_OK);
        ASSERT_EQ(ini.GetDouble("N", key.c_str(), d), INI_OK);
        EXPECT_EQ(n, cases[i].asInt);
        EXPECT_DOUBLE_EQ(d, cases[i].asDouble);
    }
}

// ---------------------------------------------------------------------------
// Writes on a given text: the whole text afterwards.

struct Write {
    const char* section;
    const char* key;
    const char* value;
};

// writes are applied in order through SetString, and text is the whole Text() expected afterwards.
struct WriteCase {
    const char* name;
    std::string file;
    std::vector<Write> writes;
    std::string text;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, EditsTheText)
{
    const WriteCase& c = GetParam();
    WriteBytes(c.file);
    CIniFile ini(ProgramPath().c_str(), 0);
    for (const Write& w : c.writes)
        ASSERT_EQ(ini.SetString(w.section, w.key, w.value), INI_OK) << w.key;
    EXPECT_EQ(ini.Text(), c.text);
    // Values set without a save never reach the file...
    EXPECT_EQ(ReadBytes(), c.file);
    // ...and a save writes the text byte for byte.
    ASSERT_EQ(ini.Save(), INI_OK);
    EXPECT_EQ(ReadBytes(), c.text);
}

// A new key goes right after the section's last non-empty line, before the empty lines that lead
// to the next header. A line without "=" still counts as part of the section. Only the first
// matching key and section are edited, and replacement rewrites just the value. A loaded empty
// file is "\r\n", so a first section comes after two CRLFs. An LF-only file has no "[S]" line, so
// a new section is appended after its bytes.
INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::Values(
    WriteCase{"FirstSectionInEmptyFile", "", {{"S", "k", "v"}}, "\r\n\r\n[S]\r\nk=v\r\n"},
    WriteCase{"NewSectionAppendedAfterEmptyLine", "[A]\r\nx=1\r\n", {{"B", "k", "v"}},
              "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
    WriteCase{"ReplaceInPlaceLonger", "[S]\r\na=1\r\nk=short\r\nb=2\r\n", {{"S", "k", "a much longer value"}},
              "[S]\r\na=1\r\nk=a much longer value\r\nb=2\r\n"},
    WriteCase{"ReplaceInPlaceShorter", "[S]\r\na=1\r\nk=a long old value\r\nb=2\r\n", {{"S", "k", ""}},
              "[S]\r\na=1\r\nk=\r\nb=2\r\n"},
    WriteCase{"NewKeyBeforeEmptyLinesOfNextHeader", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\ny=2\r\n", {{"A", "z", "3"}},
              "[A]\r\nx=1\r\nz=3\r\n\r\n\r\n[B]\r\ny=2\r\n"},
    WriteCase{"NewKeyAfterOddLineOfTheSection", "[A]\r\nx=1\r\n\r\njunk\r\n\r\n[B]\r\n", {{"A", "z", "3"}},
              "[A]\r\nx=1\r\n\r\njunk\r\nz=3\r\n\r\n[B]\r\n"},
    WriteCase{"NewKeyInSectionWithoutEntries", "[A]\r\n\r\n[B]\r\n", {{"A", "k", "v"}},
              "[A]\r\nk=v\r\n\r\n[B]\r\n"},
    WriteCase{"NewKeyInHeaderOnlyLastSection", "[A]\r\n", {{"A", "k", "v"}}, "[A]\r\nk=v\r\n"},
    WriteCase{"NewKeyInLastSection", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", {{"B", "z", "3"}},
              "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\nz=3\r\n"},
    WriteCase{"KeyInOtherSectionOnlyAddsLine", "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\n", {{"B", "k", "9"}},
              "[A]\r\nk=1\r\n\r\n[B]\r\nj=2\r\nk=9\r\n"},
    WriteCase{"FirstOfTwoKeysReplaced", "[S]\r\nk=1\r\nk=2\r\n", {{"S", "k", "3"}}, "[S]\r\nk=3\r\nk=2\r\n"},
    WriteCase{"FirstOfTwoSectionsWritten", "[S]\r\na=1\r\n\r\n[S]\r\nb=2\r\n", {{"S", "b", "3"}},
              "[S]\r\na=1\r\nb=3\r\n\r\n[S]\r\nb=2\r\n"},
    WriteCase{"NewKeysKeepTheOrderOfWriting", "[Path]\r\nStartupPath=C:\\\r\n",
              {{"ResampleControls", "CheckBoxSpecialDir", "0"}, {"ResampleControls", "EditPrefix", "small_"},
               {"ResampleControls", "CheckBoxUsePrefix", "1"}, {"ResampleControls", "EditSpecialDir", ""},
               {"ResampleControls", "PromptWhenOverwriting", "0"}},
              "[Path]\r\nStartupPath=C:\\\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\n"
              "EditPrefix=small_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n"},
    WriteCase{"LastLineGetsItsLineEnd", "[S]\r\nk=v", {{"S", "j", "w"}}, "[S]\r\nk=v\r\nj=w\r\n"},
    WriteCase{"LfOnlyFileGetsANewSection", "[S]\nk=1\n", {{"S", "k", "2"}}, "[S]\nk=1\n\r\n\r\n[S]\r\nk=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that would split or corrupt a line is refused and changes nothing.
TEST_F(IniFileTest, WritesThatWouldBreakALineAreRefused)
{
    const std::string file = "[S]\r\nk=1\r\n";
    WriteBytes(file);
    CIniFile ini(ProgramPath().c_str(), 0);
    // The refused writes are CR or LF in any argument, "=" or a leading "[" in a key, "]" in a
    // section, and any null pointer. {"N", "k", "x\n"} shows the value is checked even when the
    // section is absent and would be appended.
    const Write refused[] = {
        {"S", "k", "a\r\nb"}, {"S", "k", "a\nb"},   {"S", "k", "a\rb"},   {"N", "k", "x\n"},
        {"S", "k\n", "v"},    {"S", "k\r", "v"},    {"S", "k=x", "v"},    {"S", "[k", "v"},
        {"S\r\n", "k", "v"},  {"N\n", "k", "v"},    {"S]x", "k", "v"},    {nullptr, "k", "v"},
        {"S", nullptr, "v"},  {"S", "k", nullptr},
    };
    for (const Write& w : refused) {
        // Null names are swapped for "(null)" because streaming a null char pointer is undefined
        // behaviour. Each iteration also checks that the text is unchanged.
        SCOPED_TRACE(testing::Message() << (w.section ? w.section : "(null)") << " / " << (w.key ? w.key : "(null)"));
        EXPECT_EQ(ini.SetString(w.section, w.key, w.value), INI_BAD_TEXT);
        EXPECT_EQ(ini.Text(), file);
    }
    // The numeric setters refuse bad section and key names in the same way as SetString.
    EXPECT_EQ(ini.SetInt("S", "k=", 1), INI_BAD_TEXT);
    EXPECT_EQ(ini.SetDouble("S\n", "k", 1.0), INI_BAD_TEXT);
    EXPECT_EQ(ini.Text(), file);
}

TEST_F(IniFileTest, NumbersAreWrittenWithPrintfFormats)
{
    CIniFile ini(ProgramPath().c_str(), 1);
    const double reals[] = {50, 33.3333333, -0.5, 0.0000004, 0.0000005, 1e20, 123456.7890125};
    for (double d : reals) {
        char expected[64];
        // The expected text is formatted with %f, for example 50 as "50.000000" and 33.3333333 as
        // "33.333333".
        std::snprintf(expected, sizeof expected, "%f", d);   // the test runs in the "C" locale
        ASSERT_EQ(ini.SetDouble("R", "v", d), INI_OK);
        std::string got;
        ASSERT_EQ(ini.GetString("R", "v", got), INI_OK);
        EXPECT_EQ(got, expected);
    }

    // The loop above only ever replaced v, so these set v and w in [R] before [I] is created. The
    // final text then shows both sections in the order they were first written.
    ASSERT_EQ(ini.SetDouble("R", "v", 50), INI_OK);
    ASSERT_EQ(ini.SetDouble("R", "w", 33.3333333), INI_OK);
    const int ints[] = {-8, 1024, 0, INT_MIN, INT_MAX};
    for (int n : ints) {
        ASSERT_EQ(ini.SetInt("I", "n", n), INI_OK);
        int back = 0;
        ASSERT_EQ(ini.GetInt("I", "n", back), INI_OK);
        EXPECT_EQ(back, n);
    }
    ASSERT_EQ(ini.SetInt("I", "m", -8), INI_OK);
    // n holds INT_MAX because the int loop wrote that value last, in place. m is appended after
    // it, and [I] is set off from [R] by one empty line.
    EXPECT_EQ(ini.Text(), "[R]\r\nv=50.000000\r\nw=33.333333\r\n\r\n[I]\r\nn=2147483647\r\nm=-8\r\n");
}

// A user with a decimal comma still gets points in the file and reads them.
TEST_F(IniFileTest, NumbersIgnoreTheUserLocale)
{
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "nl_NL.UTF-8"};
    // The name is copied into a std::string because a later setlocale call may overwrite the
    // buffer that the returned pointer refers to.
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    bool found = false;
    for (const char* name : commaLocales) {
        // Several names are tried because installed locales vary. A locale counts only if its
        // decimal point really is a comma.
        if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",") {
            found = true;
            break;
        }
    }
    // test.sh generates de_DE.UTF-8; without one this test cannot do its work.
    if (!found) {
        // The locale is restored before FAIL returns from the test, so later tests are unaffected.
        std::setlocale(LC_NUMERIC, old.c_str());
        FAIL() << "no locale with a decimal comma is installed (locale-gen de_DE.UTF-8)";
    }

    WriteBytes("[R]\r\nread=2.5\r\n");
    CIniFile ini(ProgramPath().c_str(), 0);
    int set = ini.SetDouble("R", "written", 33.3333333);
    double read = 0;
    int get = ini.GetDouble("R", "read", read);
    std::string text = ini.Text();
    // The CIniFile calls run under the comma locale. Their results are kept in locals, and the old
    // locale is restored before any check.
    std::setlocale(LC_NUMERIC, old.c_str());

    EXPECT_EQ(set + get, 0);
    EXPECT_EQ(read, 2.5);
    // Under a decimal-comma locale the file still gets "33.333333" with a point, and "2.5" still
    // reads as 2.5.
    EXPECT_EQ(text, "[R]\r\nread=2.5\r\nwritten=33.333333\r\n");
}

// No fixed length limits: long names and values survive a save and a load.
TEST_F(IniFileTest, LongValuesRoundTripWhole)
{
    const std::string section(300, 's'), key(300, 'k');
    std::string value;
    // The value is built from backslash-separated folder names until it is at least 2000 bytes
    // long. Together with the 300-character names, this shows there is no fixed length limit.
    for (int i = 0; value.size() < 2000; ++i)
        value += "C:\\Some Folder " + std::to_string(i) + "\\";
    {
        // The inner scope saves and destroys the writing object before a second object loads the
        // file with 0.
        CIniFile ini(ProgramPath().c_str(), 1);
        ASSERT_EQ(ini.SetString(section.c_str(), key.c_str(), value.c_str()), INI_OK);
        ASSERT_EQ(ini.Save(), INI_OK);
    }
    CIniFile ini(ProgramPath().c_str(), 0);
    std::string back;
    ASSERT_EQ(ini.GetString(section.c_str(), key.c_str(), back), INI_OK);
    EXPECT_EQ(back, value);

    // A fixed buffer gets the value cut to its size and terminated, and
    // nothing beyond it is written.
    char buf[512 + 4];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(ini.GetString(section.c_str(), key.c_str(), buf, 512), INI_OK);
    // With a size of 512, the buffer receives the first 511 characters plus a terminator.
    EXPECT_EQ(std::string(buf), value.substr(0, 511));
    // The four guard bytes past the stated size must still hold "#", so GetString wrote nothing
    // beyond 512.
    EXPECT_EQ(std::string(buf + 512, 4), "####");

    char one[1] = {'#'};
    ASSERT_EQ(ini.GetString(section.c_str(), key.c_str(), one, 1), INI_OK);
    EXPECT_EQ(one[0], '\0');
    char none[1] = {'#'};
    // A buffer size of 0 is refused with INI_BAD_TEXT, leaving no room even for the terminator,
    // and the byte is not touched.
    EXPECT_EQ(ini.GetString(section.c_str(), key.c_str(), none, 0), INI_BAD_TEXT);
    EXPECT_EQ(none[0], '#');
}

// Two copies of the same file: the one saved last decides the whole file.
TEST_F(IniFileTest, LastSaveDecidesTheFile)
{
    WriteBytes("[A]\r\nx=1\r\n");
    CIniFile first(ProgramPath().c_str(), 0);
    CIniFile second(ProgramPath().c_str(), 0);
    ASSERT_EQ(first.SetString("A", "x", "first"), INI_OK);
    ASSERT_EQ(second.SetString("B", "y", "second"), INI_OK);
    // Both objects loaded "[A]\r\nx=1\r\n" before either write, so each holds its own copy of the
    // text.
    ASSERT_EQ(second.Save(), INI_OK);
    ASSERT_EQ(first.Save(), INI_OK);
    // The first object's later save writes its whole text, so the [B] section that the second
    // object saved is lost.
    EXPECT_EQ(ReadBytes(), "[A]\r\nx=first\r\n");
    // Only the settings file remains after two saves, so no temporary file is left behind.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"moravel.ini"});
}

// A save that cannot complete reports 501, keeps the text and leaves the old
// file whole, with no temporary file behind. Tests run as root, so
// permissions cannot make the save fail: a vanished folder, a file in the
// folder's place, and a file-size limit that cuts the write short do.
TEST_F(IniFileTest, FailedSaveKeepsTheOldFile)
{
    // The folder "gone" does not exist. Save fails, keeps the text, and does not create the
    // folder.
    CIniFile vanished(ProgramPath("gone/moravel.ini").c_str(), 1);
    ASSERT_EQ(vanished.SetString("S", "k", "v"), INI_OK);
    EXPECT_EQ(vanished.Save(), INI_FILE_ERROR);
    EXPECT_EQ(vanished.Text(), "[S]\r\nk=v\r\n");
    // The failed save leaves no folder named "gone" behind.
    EXPECT_FALSE(fs::exists(HostPath("gone")));

    WriteBytes("not a folder", "blocker");
    // A regular file named blocker stands where the folder should be. The save fails, and the
    // file's contents stay unchanged.
    CIniFile blocked(ProgramPath("blocker/moravel.ini").c_str(), 1);
    ASSERT_EQ(blocked.SetString("S", "k", "v"), INI_OK);
    EXPECT_EQ(blocked.Save(), INI_FILE_ERROR);
    EXPECT_EQ(ReadBytes("blocker"), "not a folder");

    const std::string old = "[Path]\r\nStartupPath=C:\\old\r\n";
    WriteBytes(old);
    CIniFile ini(ProgramPath().c_str(), 0);
    // A 1 MiB value (1 << 20 bytes) makes the save far larger than the 4096-byte limit set below.
    ASSERT_EQ(ini.SetString("Path", "StartupPath", std::string(1 << 20, 'x').c_str()), INI_OK);
    const std::string text = ini.Text();

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit on file size is lowered, so the saved limits can be put back right after
    // the call.
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail and return instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int status = ini.Save();
    // The limit and the signal handler are restored straight after Save, before any check runs.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, INI_FILE_ERROR);
    EXPECT_EQ(ini.Text(), text);
    EXPECT_EQ(ReadBytes(), old);
    std::vector<std::string> entries = FolderEntries();
    // directory_iterator gives no fixed order, so the entries are sorted before comparing. The
    // list shows no leftover temporary file and no folder named gone.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"blocker", "moravel.ini"}));
}

} // namespace
