/*
 * Tests the platform file layer, which maps drive-letter and share paths onto host folders, lists
 * folders, removes files and writes or reads whole files. The mapping comes from a drive table
 * that the tests set directly or build from a mount table file. The DriveMapping fixture puts four
 * drives over folders of a TempDir in SetUp and resets the table in TearDown. MountTable instead
 * writes a mounts file and points the platform at it. The umask and fsync functions of the C
 * library are replaced by counting versions, so tests can check that writes never change the umask
 * and do sync folders.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>

#include "platform/files/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

// Watches two system calls of this process: who changes the umask, and
// which descriptors are synced. Defined here, they stand in for the C
// library's for all code linked into this test.
namespace spy {
// Counts every umask call made by any code in the process; tests read it before and after a call
// and compare the difference.
std::atomic<int> umaskCalls{0};
// Counts only syncs of descriptors that fstat reports as directories; syncs of plain files are not
// counted.
std::atomic<int> folderSyncs{0};
} // namespace spy

// Forwards through the raw system call rather than the library function, so it never calls itself;
// like the library call, it returns the previous mask.
extern "C" mode_t umask(mode_t mask)
{
    ++spy::umaskCalls;
    return mode_t(syscall(SYS_umask, mask));
}

// When fstat fails, nothing is counted, but the sync is still forwarded and its result returned.
extern "C" int fsync(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        ++spy::folderSyncs;
    return int(syscall(SYS_fsync, fd));
}

namespace {

// A machine with a fixed drive C:, a removable D: and a network share,
// each a folder of the test's own.
class DriveMapping : public ::testing::Test {
protected:
    // Later tests rely on this layout. The root of c holds exactly Photos and readme.txt, and
    // Photos holds the folder 2002 plus three files of sizes 3, 2 and 1 bytes.
    void SetUp() override
    {
        fs::create_directories(m_dir / "c/Photos/2002");
        fs::create_directories(m_dir / "d");
        fs::create_directories(m_dir / "net/docs");
        m_dir.Write("c/Photos/Cat.JPG", "cat");
        m_dir.Write("c/Photos/b.png", "bb");
        m_dir.Write("c/Photos/A.gif", "a");
        m_dir.Write("c/readme.txt", "r");
        // The letter 'd' is given in lower case, yet the tests reach it as D:. The 'O' drive
        // shares d's folder under a remote name of server nfs plus two more components.
        plat::SetDriveTable({
            {'C', m_dir / "c", plat::DriveType::Fixed, {}},
            {'d', m_dir / "d", plat::DriveType::Removable, {}},
            {'N', m_dir / "net", plat::DriveType::Remote, "\\\\server\\share"},
            {'O', m_dir / "d", plat::DriveType::Remote, "\\\\nfs\\srv\\data"},
        });
    }
    // Resets the table so that tests without this fixture, such as MachineDrives, see the
    // machine's own drives.
    void TearDown() override { plat::ResetDriveTable(); }

    // Fails the test when a path does not map; it then returns the still empty string.
    std::string Host(const char* path)
    {
        std::string host;
        EXPECT_TRUE(plat::ToHostPath(path, host)) << path;
        return host;
    }

    // Root of the drive folders; joining it with a relative path gives the host paths the tests
    // expect.
    TempDir m_dir;
};

// Existing names are matched without regard to letter case but come back in their on-disk
// spelling. New names keep the caller's spelling, and ".." stops at the drive root.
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

// An unknown letter, an unknown server, a server without a share, and an NFS-style name that stops
// before its last export component all fail to map.
TEST_F(DriveMapping, UnknownDrivesAndSharesDoNotMap)
{
    std::string host;
    EXPECT_FALSE(plat::ToHostPath("Q:\\x", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\other\\share\\x", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\server", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\nfs\\srv", host));
}

// A relative name resolves against the process working folder, even when that folder is on none of
// the drives. Both sides are canonicalized so that different spellings of one folder compare
// equal.
TEST_F(DriveMapping, RelativeAndRootedPathsFollowTheWorkingFolder)
{
    TempDir cwd;
    cwd.Write("moravel.ini", "x");
    cwd.MakeCurrent();
    std::string host;
    ASSERT_TRUE(plat::ToHostPath("MORAVEL.INI", host));
    EXPECT_EQ(fs::canonical(host), fs::canonical(cwd / "moravel.ini"));

    // With the working folder inside C:, CurrentDirectory gives the drive form, and a rooted path
    // without a letter takes the working folder's drive.
    fs::current_path(m_dir / "c/Photos");
    EXPECT_EQ(plat::CurrentDirectory(), "C:\\Photos");
    EXPECT_EQ(Host("\\Photos\\2002"), m_dir / "c/Photos/2002");
}

// Reverse mapping picks the drive whose folder holds the path. A drive's own folder gives "N:\"
// with its backslash, while other folders get no trailing separator.
TEST_F(DriveMapping, HostPathsBecomeDrivePaths)
{
    EXPECT_EQ(plat::ToDrivePath(m_dir / "d/sub/pic.png"), "D:\\sub\\pic.png");
    EXPECT_EQ(plat::ToDrivePath(m_dir / "net"), "N:\\");
    EXPECT_EQ(plat::ToDrivePath(m_dir / "c/Photos"), "C:\\Photos");
}

// Uses no fixture, so the drive table is built from the real machine, where the root file system
// is expected to be drive C.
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

// "." and ".." come first; the rest follow in case-insensitive name order.
TEST_F(DriveMapping, FolderSearchIsSortedAndHasNoParentAtTheRoot)
{
    std::vector<plat::FindEntry> entries;
    ASSERT_TRUE(plat::FindFiles("C:\\Photos\\*.*", entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "2002", "A.gif", "Cat.JPG", "b.png"}));
    // Index 2 is the folder 2002 and index 5 is b.png, whose two bytes give its size.
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_EQ(entries[5].size, 2u);

    // At a drive root there is nothing above it, so the listing has no "..".
    ASSERT_TRUE(plat::FindFiles("C:\\*.*", entries));
    for (const auto& e : entries)
        EXPECT_NE(e.name, "..");
    // The doubled backslash of a root written with its own backslash.
    ASSERT_TRUE(plat::FindFiles("C:\\\\*.*", entries));
    // Only two entries come back, so the root listing holds no "." either.
    EXPECT_EQ(entries.size(), 2u);   // Photos, readme.txt

    // The pattern matches case-insensitively, for the folder and for the extension alike.
    ASSERT_TRUE(plat::FindFiles("c:\\photos\\*.JPG", entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Cat.JPG");

    // On failure the output is cleared and holds no earlier results.
    EXPECT_FALSE(plat::FindFiles("C:\\Missing\\*.*", entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(DriveMapping, RemovalTakesFilesOnly)
{
    EXPECT_TRUE(plat::RemoveFile("C:\\photos\\cat.jpg"));
    EXPECT_FALSE(fs::exists(m_dir / "c/Photos/Cat.JPG"));
    // A folder is refused with EISDIR and stays where it is.
    EXPECT_FALSE(plat::RemoveFile("C:\\Photos\\2002"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(m_dir / "c/Photos/2002"));
    EXPECT_FALSE(plat::RemoveFile("C:\\Photos\\gone.png"));

    // A folder without write permission keeps its files, links included,
    // even from root, whom the system would let unlink them.
    m_dir.Write("c/Fixed/kept.gif", "k");
    fs::create_symlink("kept.gif", m_dir / "c/Fixed/link.gif");
    // Mode 0555 allows reading and entering but not writing; mode 0 allows nothing. Both refuse
    // the file and the link with EACCES.
    for (mode_t mode : {0555, 0}) {
        chmod((m_dir / "c/Fixed").c_str(), mode);
        for (const char* path : {"C:\\Fixed\\kept.gif", "C:\\Fixed\\link.gif"}) {
            // Cleared first, so the check sees only what this call set.
            errno = 0;
            EXPECT_FALSE(plat::RemoveFile(path)) << path << " " << mode;
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
        }
    }
    // Write permission is given back so the checks below can read the file and remove the link.
    chmod((m_dir / "c/Fixed").c_str(), 0700);
    EXPECT_EQ(m_dir.Read("c/Fixed/kept.gif"), "k");
    // Removing the link takes only the link; the file it leads to stays.
    EXPECT_TRUE(plat::RemoveFile("C:\\Fixed\\link.gif"));
    EXPECT_TRUE(fs::exists(m_dir / "c/Fixed/kept.gif"));
}

TEST_F(DriveMapping, AtomicWriteReplacesOnlyOnCommitAndKeepsPermissions)
{
    m_dir.Write("c/keep.txt", "old");
    chmod((m_dir / "c/keep.txt").c_str(), 0640);
    {
        // The writer lives only inside this block; its destructor runs without Commit.
        plat::AtomicFile f;
        ASSERT_TRUE(f.Open("C:\\keep.txt"));
        std::fputs("half", f.Stream());
        // Destroyed without Commit: the old file stays, no temporary is left.
    }
    EXPECT_EQ(m_dir.Read("c/keep.txt"), "old");
    // The root of c now holds Photos, readme.txt and keep.txt, so a count of 3 shows that no
    // temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c"), fs::directory_iterator()), 3);

    // The length 3 is the byte count of "new".
    ASSERT_TRUE(plat::WriteFileAtomic("C:\\keep.txt", "new", 3));
    EXPECT_EQ(m_dir.Read("c/keep.txt"), "new");
    struct stat st;
    ASSERT_EQ(stat((m_dir / "c/keep.txt").c_str(), &st), 0);
    // The replacement keeps the 0640 mode of the file it replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Where the file system has unnamed files, an open writer has no name
    // in the folder at all, for a new target as for a replaced one; the
    // new file gets its name only on Commit.
    const int probe = open((m_dir / "c").c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // The probe tells whether this folder's file system supports unnamed files; without that
    // support the block is skipped.
    if (probe >= 0) {
        close(probe);
        // Taken while no writer is open. The same count with both writers open and written shows
        // that neither has a name yet.
        const auto before = std::distance(fs::directory_iterator(m_dir / "c"), fs::directory_iterator());
        plat::AtomicFile fresh, again;
        ASSERT_TRUE(fresh.Open("C:\\fresh.txt"));
        ASSERT_TRUE(again.Open("C:\\keep.txt"));
        std::fputs("fresh", fresh.Stream());
        std::fputs("again", again.Stream());
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c"), fs::directory_iterator()), before);
        ASSERT_TRUE(fresh.Commit());
        ASSERT_TRUE(again.Commit());
        EXPECT_EQ(m_dir.Read("c/fresh.txt"), "fresh");
        EXPECT_EQ(m_dir.Read("c/keep.txt"), "again");
        ASSERT_EQ(stat((m_dir / "c/keep.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // The count grows by one: fresh.txt is new, while keep.txt was replaced under its old
        // name.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "c"), fs::directory_iterator()), before + 1);
    }

    // A folder standing where the file should go, or a missing folder.
    EXPECT_FALSE(plat::WriteFileAtomic("C:\\Photos", "x", 1));
    // A parent folder that does not exist makes the write fail, just as a folder in place of the
    // file does above.
    EXPECT_FALSE(plat::WriteFileAtomic("C:\\nowhere\\x.txt", "x", 1));
}

// The limit is the largest file size accepted. The 2-byte file is read with a limit of 100 and
// refused with a limit of 1 (EFBIG); a folder is refused as well.
TEST_F(DriveMapping, WholeFileReadsRespectTheirLimit)
{
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(plat::ReadWholeFile("C:\\Photos\\b.png", data, 100));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'b', 'b'}));
    EXPECT_FALSE(plat::ReadWholeFile("C:\\Photos\\b.png", data, 1));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(plat::ReadWholeFile("C:\\Photos", data, 100));
}

// A backslash separates components in program paths, so a host name that holds one cannot be
// spelled as a path at all.
TEST_F(DriveMapping, NamesWithABackslashAreNeverReachedThroughAPath)
{
    // "x\y.jpg" beside a folder "x" holding "y.jpg", and one on its own.
    m_dir.Write("c/both/x\\y.jpg", "alias");
    m_dir.Write("c/both/x/y.jpg", "real");
    m_dir.Write("c/lone/x\\y.jpg", "alias");

    std::vector<plat::FindEntry> entries;
    ASSERT_TRUE(plat::FindFiles("C:\\both\\*.*", entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    // Only the folder x is listed; the backslash name beside it is left out.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "x"}));
    ASSERT_TRUE(plat::FindFiles("C:\\lone\\*.jpg", entries));
    EXPECT_TRUE(entries.empty());

    std::vector<std::uint8_t> data;
    // This path leads through the folder x to its y.jpg, not to the backslash name.
    ASSERT_TRUE(plat::ReadWholeFile("C:\\both\\x\\y.jpg", data, 100));
    EXPECT_EQ(std::string(data.begin(), data.end()), "real");
    // A backslash, changed case, or a mixed slash: each spelling either maps elsewhere or fails,
    // and every file operation fails.
    for (const char* path : {"C:\\lone\\x\\y.jpg", "C:\\LONE\\X\\Y.JPG", "C:\\lone\\x/y.jpg"}) {
        EXPECT_NE(Host(path), m_dir / "c/lone/x\\y.jpg") << path;
        EXPECT_FALSE(plat::FileExists(path)) << path;
        EXPECT_EQ(plat::OpenFile(path), nullptr) << path;
        EXPECT_FALSE(plat::RemoveFile(path)) << path;
        EXPECT_FALSE(plat::WriteFileAtomic(path, "new", 3)) << path;
    }
    // Removing the real file leaves both backslash-named files untouched.
    EXPECT_TRUE(plat::RemoveFile("C:\\both\\x\\y.jpg"));
    EXPECT_EQ(m_dir.Read("c/both/x\\y.jpg"), "alias");
    EXPECT_EQ(m_dir.Read("c/lone/x\\y.jpg"), "alias");
    EXPECT_FALSE(fs::exists(m_dir / "c/both/x/y.jpg"));
}

TEST_F(DriveMapping, ADriveRootIsDecidedWithoutLookingAtOtherDrives)
{
    // E: is mounted on a link that leads to C:\Photos; resolving the other
    // drives' mount points would take C:\Photos for E:'s root. F: and G:
    // are not there at all (an unmounted or unreachable volume).
    fs::create_directory_symlink(m_dir / "c/Photos", m_dir / "elink");
    // F's folder does not exist, and G's folder is C's with a trailing slash.
    plat::SetDriveTable({
        {'C', m_dir / "c", plat::DriveType::Fixed, {}},
        {'E', m_dir / "elink", plat::DriveType::Removable, {}},
        {'F', "/nonexistent/moravel/mount", plat::DriveType::Remote, "\\\\gone\\share"},
        {'G', m_dir / "c/", plat::DriveType::Fixed, {}},
    });
    // Returns whether the listing holds "..", which shows whether the folder counts as lying below
    // its drive's root.
    auto hasParent = [](const char* pattern) {
        std::vector<plat::FindEntry> entries;
        EXPECT_TRUE(plat::FindFiles(pattern, entries)) << pattern;
        return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.name == ".."; });
    };
    EXPECT_TRUE(hasParent("C:\\Photos\\*.*"));
    // E's root is the link itself, so no ".." appears, although the same folder reached as
    // C:\Photos has one.
    EXPECT_FALSE(hasParent("E:\\*.*"));
    EXPECT_FALSE(hasParent("C:\\*.*"));
    EXPECT_FALSE(hasParent("G:\\*.*"));
    EXPECT_TRUE(hasParent("G:\\Photos\\*.*"));
}

TEST_F(DriveMapping, ADriveWithoutAMountPointIsNoDrive)
{
    // Drives with an empty folder are dropped, even when they have a remote name; only C remains.
    plat::SetDriveTable({
        {'C', "/", plat::DriveType::Fixed, {}},
        {'E', "", plat::DriveType::Removable, {}},
        {'N', "", plat::DriveType::Remote, "\\\\server\\share"},
    });
    EXPECT_EQ(plat::GetDrives().size(), 1u);
    EXPECT_EQ(plat::ToDrivePath("/home/ann"), "C:\\home\\ann");
    std::string host;
    EXPECT_FALSE(plat::ToHostPath("E:\\x", host));
    EXPECT_FALSE(plat::ToHostPath("\\\\server\\share\\x", host));
}

TEST_F(DriveMapping, FolderSearchTellsFoldersFromFilesThroughLinks)
{
    m_dir.Write("c/links/target.bin", "12345");
    fs::create_directory_symlink(m_dir / "c/Photos", m_dir / "c/links/to-folder");
    fs::create_symlink(m_dir / "c/links/target.bin", m_dir / "c/links/to-file");
    fs::create_symlink(m_dir / "c/links/missing", m_dir / "c/links/dangling");
    // Pipes and links to them hold no picture and would block a reader.
    ASSERT_EQ(mkfifo((m_dir / "c/links/pipe.png").c_str(), 0600), 0);
    fs::create_symlink(m_dir / "c/links/pipe.png", m_dir / "c/links/to-pipe.png");
    std::vector<plat::FindEntry> entries;
    ASSERT_TRUE(plat::FindFiles("C:\\links\\*.*", entries));
    std::vector<std::tuple<std::string, bool, std::uint64_t>> seen;
    for (const auto& e : entries)
        seen.emplace_back(e.name, e.isDirectory, e.size);
    // Links to files take their target's size, and a link to a folder counts as a folder of size
    // 0. The dangling link, the pipe and the link to the pipe do not appear.
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, bool, std::uint64_t>>{
                        {".", true, 0},
                        {"..", true, 0},
                        {"target.bin", false, 5},
                        {"to-file", false, 5},
                        {"to-folder", true, 0},
                    }));
}

TEST_F(DriveMapping, FolderSearchOfThousandsOfFilesGivesEverySizeAndDropsDanglingLinks)
{
    // Enough files for their status reads to be shared between threads;
    // links and folders spread among them. With long names the folder is
    // big enough to be read in parts, where the file system allows.
    constexpr int kFiles = 5000;
    // Two rounds: short names, then the same names with a 111-character tail.
    for (const std::string& tail : {std::string(), "-" + std::string(110, 'n')}) {
        const std::string folder = tail.empty() ? "many" : "many-long";
        const fs::path many = m_dir / ("c/" + folder);
        fs::create_directories(many);
        std::vector<std::tuple<std::string, bool, std::uint64_t>> expected = {{".", true, 0}, {"..", true, 0}};
        for (int i = 0; i < kFiles; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%05d", i);
            const std::string file = "f" + std::string(number) + tail + ".jpg";
            // File i holds i % 997 bytes, so sizes range from 0 to 996.
            std::ofstream(many / file) << std::string(size_t(i % 997), 'x');
            expected.emplace_back(file, false, i % 997);
            // Every 500th file, ten in all, also gets a link to it, a dangling link that must not
            // be listed, and a folder.
            if (i % 500 == 0) {
                fs::create_symlink(many / file, many / ("link" + std::string(number)));
                expected.emplace_back("link" + std::string(number), false, i % 997);
                fs::create_symlink(many / "nothing", many / ("gone" + std::string(number)));
                fs::create_directory(many / ("dir" + std::string(number)));
                expected.emplace_back("dir" + std::string(number), true, 0);
            }
        }
        struct stat folderStatus {};
        struct statfs fileSystem {};
        ASSERT_EQ(stat(many.c_str(), &folderStatus), 0);
        ASSERT_EQ(statfs(many.c_str(), &fileSystem), 0);
        // The check on the folder's size runs only on this file-system type.
        if (!tail.empty() && fileSystem.f_type == 0xEF53) {   // ext4 reads folders this big in parts
            EXPECT_GE(folderStatus.st_size, 512 * 1024);
        }
        // All expected names are lower case, digits and punctuation, so byte order here matches
        // the search's case-insensitive order.
        std::sort(expected.begin(), expected.end());
        std::vector<plat::FindEntry> entries;
        ASSERT_TRUE(plat::FindFiles("C:\\" + folder + "\\*.*", entries));
        std::vector<std::tuple<std::string, bool, std::uint64_t>> seen;
        for (const auto& e : entries)
            seen.emplace_back(e.name, e.isDirectory, e.size);
        EXPECT_EQ(seen.size(), expected.size()) << folder;
        EXPECT_TRUE(seen == expected) << folder;

        // Kinds alone, in the folder's order: the same entries, regular
        // files without their sizes, links still with their targets'.
        ASSERT_TRUE(plat::FindFiles("C:\\" + folder + "\\*.*", entries, plat::FindDetail::Kind,
                                    plat::FindOrder::AsRead));
        // This search asks only for kinds, in the order the folder was read, so the results are
        // sorted before they are compared.
        seen.clear();
        for (const auto& e : entries)
            seen.emplace_back(e.name, e.isDirectory, e.size);
        std::sort(seen.begin(), seen.end());
        // Regular files, whose names start with 'f', are expected with size 0. Links keep their
        // targets' sizes, and folders were already 0.
        for (auto& [name, isDirectory, size] : expected)
            if (name[0] == 'f')
                size = 0;
        EXPECT_TRUE(seen == expected) << folder;
    }
}

// The machine's drive table, from a mount table of the test's own.
class MountTable : public ::testing::Test {
protected:
    void TearDown() override { plat::ResetDriveTable(); }
    // Replaces the mounts file and points the platform at it; outside a DriveTableScope, the next
    // GetDrives reads it again.
    void Mounts(const std::string& text)
    {
        m_dir.Write("mounts", text);
        plat::SetMountTableFile(m_dir / "mounts");
    }
    // Puts one drive on one line: letter, folder, type number and remote name.
    static std::vector<std::string> Describe(const std::vector<plat::Drive>& drives)
    {
        std::vector<std::string> out;
        for (const auto& d : drives)
            out.push_back(std::string(1, d.letter) + " " + d.mountPoint + " " +
                          std::to_string(int(d.type)) + " " + d.remoteName);
        return out;
    }
    TempDir m_dir;
};

TEST_F(MountTable, VolumesAreTypedFromTheMountTable)
{
    // Root gets C, and the other volumes follow in order of their folders. proc, tmpfs aside, and
    // the ext4 volume at /srv/data get no letter. "\040" reads as a space, and the NFS export's
    // trailing slash is dropped.
    Mounts("/dev/sda1 / ext4 rw 0 0\n"
           "proc /proc proc rw 0 0\n"
           "server:/srv/data/ /mnt/nfs nfs4 rw 0 0\n"
           "//nas/photos /media/ann/NAS cifs rw 0 0\n"
           "/dev/sr0 /media/ann/CD\\040ROM iso9660 ro 0 0\n"
           "tmpfs /mnt/ram tmpfs rw 0 0\n"
           "/dev/sdz1 /srv/data ext4 rw 0 0\n");
    using T = plat::DriveType;
    // Turns a type into the number that Describe prints.
    auto n = [](T t) { return std::to_string(int(t)); };
    EXPECT_EQ(Describe(plat::GetDrives()), (std::vector<std::string>{
                                                "C / " + n(T::Fixed) + " ",
                                                "D /media/ann/CD ROM " + n(T::CdRom) + " ",
                                                "E /media/ann/NAS " + n(T::Remote) + " \\\\nas\\photos",
                                                "F /mnt/nfs " + n(T::Remote) + " \\\\server\\srv\\data",
                                                "G /mnt/ram " + n(T::RamDisk) + " ",
                                            }));
}

TEST_F(MountTable, IsReadAgainEachTimeExceptWithinOneListing)
{
    Mounts("/dev/sda1 / ext4 rw 0 0\ntmpfs /mnt/ram tmpfs rw 0 0\n");
    EXPECT_EQ(plat::GetDrives().size(), 2u);
    {
        // While this scope lives, GetDrives keeps to the table it has already read.
        plat::DriveTableScope listing;
        EXPECT_EQ(plat::GetDrives().size(), 2u);
        Mounts("/dev/sda1 / ext4 rw 0 0\ntmpfs /mnt/ram tmpfs rw 0 0\n/dev/sdc1 /media/usb vfat rw 0 0\n");
        EXPECT_EQ(plat::GetDrives().size(), 2u);   // one listing sees one state
    }
    // A stick mounted meanwhile appears, an unmounted volume goes.
    auto drives = plat::GetDrives();
    // Once the scope has ended, the new mounts file is read. /media/usb sorts before /mnt/ram, so
    // it is at index 1.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[1].mountPoint, "/media/usb");
    Mounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdc1 /media/usb vfat rw 0 0\n");
    drives = plat::GetDrives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].mountPoint, "/media/usb");
    // With the RAM disk gone, the stick moves from E to D: letters are handed out afresh on each
    // read, not kept.
    EXPECT_EQ(drives[1].letter, 'D');
}

TEST_F(DriveMapping, AtomicWriteThroughALinkReplacesTheFileItLeadsTo)
{
    m_dir.Write("c/real/moravel.ini", "old");
    chmod((m_dir / "c/real/moravel.ini").c_str(), 0604);
    // The relative target resolves against the link's own folder, c.
    fs::create_symlink("real/moravel.ini", m_dir / "c/moravel.ini");    // relative
    fs::create_symlink(m_dir / "c/moravel.ini", m_dir / "c/chain.ini");  // a link to the link
    fs::create_symlink("real/new.ini", m_dir / "c/dangling.ini");        // the file to create
    // Taken before writing, so the next check counts only folder syncs made by the write.
    const int syncsBefore = spy::folderSyncs;

    ASSERT_TRUE(plat::WriteFileAtomic("C:\\moravel.ini", "one", 3));
    // At least one folder was synced during the atomic write.
    EXPECT_GT(spy::folderSyncs, syncsBefore);
    ASSERT_TRUE(plat::WriteFileAtomic("C:\\chain.ini", "two", 3));
    ASSERT_TRUE(plat::WriteFileAtomic("C:\\dangling.ini", "new", 3));

    // Each link is still a link; the new contents went to the file at the end of its chain.
    EXPECT_TRUE(fs::is_symlink(m_dir / "c/moravel.ini"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "c/chain.ini"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "c/dangling.ini"));
    // "two" was written through chain.ini, two links deep, and reached the real file.
    EXPECT_EQ(m_dir.Read("c/real/moravel.ini"), "two");
    // Writing through a dangling link creates the file the link names.
    EXPECT_EQ(m_dir.Read("c/real/new.ini"), "new");
    struct stat st;
    ASSERT_EQ(stat((m_dir / "c/real/moravel.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    // No temporary file is left in either folder.
    std::vector<std::string> left;
    // Any name starting with '.' in either folder counts as a leftover temporary.
    for (const char* folder : {"c", "c/real"})
        for (const auto& e : fs::directory_iterator(m_dir / folder))
            if (e.path().filename().string()[0] == '.')
                left.push_back(e.path());
    EXPECT_EQ(left, std::vector<std::string>{});

    // A link that leads round in a circle is refused and changes nothing.
    fs::create_symlink("loop-b", m_dir / "c/loop-a");
    fs::create_symlink("loop-a", m_dir / "c/loop-b");
    EXPECT_FALSE(plat::WriteFileAtomic("C:\\loop-a", "x", 1));
    // Writing to loop-a, whose links lead round in a circle, fails with ELOOP.
    EXPECT_EQ(errno, ELOOP);
}

TEST_F(DriveMapping, NewFilesTakeTheUmaskWithoutItBeingChanged)
{
    // With umask 027, group write and all other-user bits are masked, which gives a new file the
    // 0640 mode checked below.
    const mode_t old = umask(027);
    const int callsBefore = spy::umaskCalls;
    bool written = plat::WriteFileAtomic("C:\\fresh.txt", "x", 1);
    // Counts only the calls made during the write; the test's own umask calls lie outside this
    // window.
    const int calls = spy::umaskCalls - callsBefore;
    // The umask is restored before any assertion can end the test early.
    umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(calls, 0);   // another thread never sees a changed umask
    struct stat st;
    ASSERT_EQ(stat((m_dir / "c/fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
