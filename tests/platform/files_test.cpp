#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// A machine with a fixed drive C:, a removable D: and a network share,
// each a folder of the test's own.
class DriveMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dir / "c/Photos/2002");
        fs::create_directories(m_dir / "d");
        fs::create_directories(m_dir / "net/docs");
        m_dir.Write("c/Photos/Cat.JPG", "cat");
        m_dir.Write("c/Photos/b.png", "bb");
        m_dir.Write("c/Photos/A.gif", "a");
        m_dir.Write("c/readme.txt", "r");
        plat::SetDriveTable({
            {'C', m_dir / "c", plat::DriveType::Fixed, {}},
            {'d', m_dir / "d", plat::DriveType::Removable, {}},
            {'N', m_dir / "net", plat::DriveType::Remote, "\\\\server\\share"},
            {'O', m_dir / "d", plat::DriveType::Remote, "\\\\nfs\\srv\\data"},
        });
    }
    void TearDown() override { plat::ResetDriveTable(); }

    std::string Host(const char* path)
    {
        std::string host;
        EXPECT_TRUE(plat::ToHostPath(path, host)) << path;
        return host;
    }

    TempDir m_dir;
};

TEST_F(DriveMapping, ProgramPathsMapOntoTheHost)
{
    struct Case {
        const char* path;
        std::string host;
    } cases[] = {
        {"C:\\Photos\\Cat.JPG", m_dir / "c/Photos/Cat.JPG"},
        {"c:/photos//cat.jpg", m_dir / "c/Photos/Cat.JPG"},       // case, slash, doubled separator
        {"C:\\PHOTOS\\2002\\", m_dir / "c/Photos/2002"},           // trailing separator
        {"C:\\Photos\\\\new.bmp", m_dir / "c/Photos/new.bmp"},    // a new file keeps its spelling
        {"C:", m_dir / "c"},
        {"C:\\", m_dir / "c"},
        {"C:\\..\\..\\etc", m_dir / "c/etc"},                     // never above the drive's root
        {"D:\\x.tga", m_dir / "d/x.tga"},
        {"\\\\SERVER\\Share\\docs", m_dir / "net/docs"},
        {"\\\\nfs\\srv\\data\\x.png", m_dir / "d/x.png"},   // an NFS export of two components
    };
    for (const Case& c : cases)
        EXPECT_EQ(Host(c.path), c.host) << c.path;
}

TEST_F(DriveMapping, UnknownDrivesAndSharesDoNotMap)
{
    std::string host;
    EXPECT_FALSE(plat::ToHostPath("Q:\\x", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\other\\share\\x", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\server", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\nfs\\srv", host));
}

TEST_F(DriveMapping, RelativeAndRootedPathsFollowTheWorkingFolder)
{
    TempDir cwd;
    cwd.Write("moravel.ini", "x");
    cwd.MakeCurrent();
    std::string host;
    ASSERT_TRUE(plat::ToHostPath("MORAVEL.INI", host));
    EXPECT_EQ(fs::canonical(host), fs::canonical(cwd / "moravel.ini"));

    fs::current_path(m_dir / "c/Photos");
    EXPECT_EQ(plat::CurrentDirectory(), "C:\\Photos");
    EXPECT_EQ(Host("\\Photos\\2002"), m_dir / "c/Photos/2002");
}

TEST_F(DriveMapping, HostPathsBecomeDrivePaths)
{
    EXPECT_EQ(plat::ToDrivePath(m_dir / "d/sub/pic.png"), "D:\\sub\\pic.png");
    EXPECT_EQ(plat::ToDrivePath(m_dir / "net"), "N:\\");
    EXPECT_EQ(plat::ToDrivePath(m_dir / "c/Photos"), "C:\\Photos");
}

TEST(MachineDrives, HomeOnTheRootDriveIsOnC)
{
    plat::ResetDriveTable();
    auto drives = plat::GetDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().letter, 'C');
    EXPECT_EQ(drives.front().mountPoint, "/");
    EXPECT_EQ(plat::ToDrivePath("/home/ann"), "C:\\home\\ann");
    EXPECT_EQ(plat::ToDrivePath("/"), "C:\\");
}

TEST_F(DriveMapping, FolderSearchIsSortedAndHasNoParentAtTheRoot)
{
    std::vector<plat::FindEntry> entries;
    ASSERT_TRUE(plat::FindFiles("C:\\Photos\\*.*", entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "2002", "A.gif", "Cat.JPG", "b.png"}));
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_EQ(entries[5].size, 2u);

    ASSERT_TRUE(plat::FindFiles("C:\\*.*", entries));
    for (const auto& e : entries)
        EXPECT_NE(e.name, "..");
    // The doubled backslash of a root written with its own backslash.
    ASSERT_TRUE(plat::FindFiles("C:\\\\*.*", entries));
    EXPECT_EQ(entries.size(), 2u);   // Photos, readme.txt

    ASSERT_TRUE(plat::FindFiles("c:\\photos\\*.JPG", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Cat.JPG");

    EXPECT_FALSE(plat::FindFiles("C:\\Missing\\*.*", entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(DriveMapping, RemovalTakesFilesOnly)
{
    EXPECT_TRUE(plat::RemoveFile("C:\\photos\\cat.jpg"));
    EXPECT_FALSE(fs::exists(m_dir / "c/Photos/Cat.JPG"));
    EXPECT_FALSE(plat::RemoveFile("C:\\Photos\\2002"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(m_dir / "c/Photos/2002"));
    EXPECT_FALSE(plat::RemoveFile("C:\\Photos\\gone.png"));
}

TEST_F(DriveMapping, AtomicWriteReplacesOnlyOnCommitAndKeepsPermissions)
{
    m_dir.Write("c/keep.txt", "old");
    chmod((m_dir / "c/keep.txt").c_str(), 0640);
    {
        plat::AtomicFile f;
        ASSERT_TRUE(f.Open("C:\\keep.txt"));
        std::fputs("half", f.Stream());
        // Destroyed without Commit: the old file stays, no temporary is left.
    }
    EXPECT_EQ(m_dir.Read("c/keep.txt"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c"), fs::directory_iterator()), 3);

    ASSERT_TRUE(plat::WriteFileAtomic("C:\\keep.txt", "new", 3));
    EXPECT_EQ(m_dir.Read("c/keep.txt"), "new");
    struct stat st;
    ASSERT_EQ(stat((m_dir / "c/keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder standing where the file should go, or a missing folder.
    EXPECT_FALSE(plat::WriteFileAtomic("C:\\Photos", "x", 1));
    EXPECT_FALSE(plat::WriteFileAtomic("C:\\nowhere\\x.txt", "x", 1));
}

TEST_F(DriveMapping, WholeFileReadsRespectTheirLimit)
{
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(plat::ReadWholeFile("C:\\Photos\\b.png", data, 100));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'b', 'b'}));
    EXPECT_FALSE(plat::ReadWholeFile("C:\\Photos\\b.png", data, 1));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(plat::ReadWholeFile("C:\\Photos", data, 100));
}

} // namespace
