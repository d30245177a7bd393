// What the job and deletion do when the world goes wrong under them: a full
// disk, a read-only file system, an output folder that goes away, sources
// that change after they were added, a folder or trash that cannot be
// written, a trash on another volume, and the process killed outright. In
// every case the originals and every file not asked to change keep their
// bytes, the user is told, and the window comes to its end.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imagekit/CxImage.h"
#include "job_fixture.h"
#include "job/FormatTable.h"
#include "job/JobRules.h"

extern char** environ;

namespace {

using namespace jobtest;

// Every regular file and link under `root`, by path relative to it, with
// its bytes (a link by its target).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[rel] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// A picture of noise, which no coder can squeeze much: its copies are about
// as large as their pixels.
void NoisePicture(const std::string& path, int w, int h, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator noise(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, noise.generate() | 0xFF000000u);
    ASSERT_TRUE(img.save(QString::fromStdString(path), format));
}

class FaultTable : public ResampleJob {
protected:
    void SetUp() override
    {
        ResampleJob::SetUp();
        // Deleted files go to the trash of the test's own folder.
        const char* old = std::getenv("XDG_DATA_HOME");
        m_oldDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        ResampleJob::TearDown();
    }

    // A file system of its own at C:\<name>, of `kib` KiB; false where this
    // process may not mount one.
    bool Mount(const std::string& name, int kib)
    {
        const std::string at = m_dir / ("c/" + name);
        fs::create_directories(at);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        m_mounts.push_back(at);
        return true;
    }
    bool RemountReadOnly(const std::string& name)
    {
        const std::string at = m_dir / ("c/" + name);
        return mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    std::vector<std::string> m_mounts;
    std::optional<std::string> m_oldDataHome;
};

class Faults;

// One fault: how the machine is set up, the picture list and the size (or
// the pictures of C:\<deleteIn> selected and deleted with the Delete key),
// what goes wrong meanwhile (at the message with `faultAt` in its text, or,
// for a deletion, once the folder is listed), and what the user must be
// told. `mayChange` names the files the job or deletion was asked to change
// or that the fault itself takes away; every other file keeps its bytes.
struct Fault {
    const char* name;
    std::function<bool(Faults&)> arrange;   // false: cannot be set up here
    std::vector<std::string> rows;
    std::string controls;
    std::function<std::vector<std::string>(Faults&)> told;
    std::set<std::string> mayChange;
    std::string faultAt;
    std::function<void(Faults&)> fault;
    std::function<void(Faults&)> check;
    std::string deleteIn = {};
};

class Faults : public FaultTable, public ::testing::WithParamInterface<Fault> {
public:
    using FaultTable::Host;
    using FaultTable::Mount;
    using FaultTable::Picture;
    using FaultTable::RemountReadOnly;
    using FaultTable::Size;
    TempDir& Dir() { return m_dir; }

    // Lists C:\<folder>, lets the fault act, selects `names` and presses
    // Delete in the folder list, answering the first question with Yes.
    void RunDeletion(const std::string& folder, const std::vector<std::string>& names, const Fault& fault)
    {
        m_dir.Write("moravel.ini", "[Path]\r\nStartupPath=C:\\" + folder +
                                       "\r\n[MainWindow]\r\nLeftCoordinate=10\r\nTopCoordinate=10\r\n"
                                       "Width=900\r\nHeight=600\r\n");
        CMoravelDlg main;
        SetModalHook([&](CDialog& d) {
            if (&d != &main)
                return;
            if (fault.fault)
                fault.fault(*this);
            CListCtrl& list = main.BrowserList();
            for (int i = 0; i < list.GetItemCount(); ++i)
                list.SetItemState(i, std::find(names.begin(), names.end(), list.GetItemText(i, 0)) != names.end());
            Event key;
            key.kind = EventKind::Notify;
            key.id = IDC_LIST_BROWSER;
            key.code = LVN_KEYDOWN;
            key.key = VK_DELETE;
            main.SendEvent(key);
            m_finished = true;
            main.EndDialog(IDCANCEL);
        });
        main.DoModal();
        SetModalHook({});
    }
};

// Cases print by name.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

const char kNotes[] = "The extension of notes.txt is not a known image type";
const char kDeleteQuestion[] = "Are you sure you want to delete the selected file(s)?";
const char kNoTrashQuestion[] = "The selected file(s) cannot be moved to the Trash.\nDo you want to delete them permanently?";

std::string DeleteFailure(const std::string& path) { return "An error occured when trying to delete file:\n" + path; }

std::string OpenFailure(const std::string& name, const std::string& reason)
{
    return "Could not open file:\nC:\\pics\\" + name + "\n" + reason;
}

// C:\out, and rows a.png, notes.txt (whose message is the moment the
// folder goes) and b.png.
bool ArrangeOutputFolderAndThreeRows(Faults& t)
{
    fs::create_directories(t.Dir() / "c/out");
    t.Picture("a.png", 40, 30, "PNG");
    t.Dir().Write("c/pics/notes.txt", "text");
    t.Picture("b.png", 40, 30, "PNG");
    return true;
}

const Fault kFaults[] = {
    {"DiskFullDuringASave",
     [](Faults& t) {
         if (!t.Mount("full", 512))
             return false;
         NoisePicture(t.Host("big.png"), 500, 500, "PNG");
         t.Picture("small.png", 8, 8, "PNG");
         t.Dir().Write("c/full/s_big.png", "the old copy");
         // Leaves some 40 KiB: the small copy fits, the big one (some 190 KiB) does not.
         t.Dir().Write("c/full/filler", std::string(512 * 1024 - 56 * 1024, 'f'));
         return true;
     },
     {"big.png", "small.png"},
     "CheckBoxSpecialDir=1\nEditSpecialDir=C:\\full\nCheckBoxUsePrefix=1\nEditPrefix=s_\nPromptWhenOverwriting=1",
     [](Faults&) { return std::vector<std::string>{SaveError("C:\\full\\s_big.png")}; },
     {"full/s_small.png"},
     {},
     {},
     [](Faults& t) {
         EXPECT_EQ(PixelSize(t.Dir() / "c/full/s_small.png"), "4x4");
         // No temporary file is left behind on the full disk.
         std::set<std::string> names;
         for (const auto& e : fs::directory_iterator(t.Dir() / "c/full"))
             names.insert(e.path().filename());
         // The old copy was kept in the volume's trash for the replace, and
         // taken out again when the replace failed.
         EXPECT_EQ(names, (std::set<std::string>{"filler", "s_big.png", "s_small.png", ".Trash-" + std::to_string(geteuid())}));
         EXPECT_TRUE(fs::is_empty(t.Dir() / ("c/full/.Trash-" + std::to_string(geteuid()) + "/files")));
     }},
    {"ReadOnlyFileSystemAsTheOutputFolder",
     [](Faults& t) {
         if (!t.Mount("ro", 256))
             return false;
         t.Dir().Write("c/ro/s_a.png", "old");
         t.Picture("a.png", 40, 30, "PNG");
         t.Picture("b.png", 40, 30, "PNG");
         return t.RemountReadOnly("ro");
     },
     {"a.png", "b.png"},
     "CheckBoxSpecialDir=1\nEditSpecialDir=C:\\ro\nCheckBoxUsePrefix=1\nEditPrefix=s_\nPromptWhenOverwriting=1",
     [](Faults&) { return std::vector<std::string>{SaveError("C:\\ro\\s_a.png"), SaveError("C:\\ro\\s_b.png")}; },
     {},
     {},
     {},
     {}},
    {"OutputFolderRemovedWhileTheJobRuns",
     ArrangeOutputFolderAndThreeRows,
     {"a.png", "notes.txt", "b.png"},
     "CheckBoxSpecialDir=1\nEditSpecialDir=C:\\out\nPromptWhenOverwriting=1",
     [](Faults&) { return std::vector<std::string>{kNotes + std::string("\nC:\\pics\\notes.txt"), SaveError("C:\\out\\b.png")}; },
     {"out/a.png"},
     kNotes,
     [](Faults& f) { fs::remove_all(f.Dir() / "c/out"); },
     [](Faults& f) { EXPECT_FALSE(fs::exists(f.Dir() / "c/out")); }},
    {"OutputFolderReplacedByAFileWhileTheJobRuns",
     ArrangeOutputFolderAndThreeRows,
     {"a.png", "notes.txt", "b.png"},
     "CheckBoxSpecialDir=1\nEditSpecialDir=C:\\out\nPromptWhenOverwriting=1",
     [](Faults&) { return std::vector<std::string>{kNotes + std::string("\nC:\\pics\\notes.txt"), SaveError("C:\\out\\b.png")}; },
     {"out/a.png", "out"},
     kNotes,
     [](Faults& t) {
         fs::remove_all(t.Dir() / "c/out");
         t.Dir().Write("c/out", "another program's file");
     },
     [](Faults& f) { EXPECT_EQ(f.Dir().Read("c/out"), "another program's file"); }},
    {"SourceReplacedBetweenAddAndTheJob",
     [](Faults& t) {
         // Added as a 40 x 30 picture, another one by the time the job runs.
         t.Picture("a.png", 40, 30, "PNG");
         t.Picture("a.png", 60, 20, "PNG");
         return true;
     },
     {"a.png"},
     "CheckBoxUsePrefix=1\nEditPrefix=s_",
     [](Faults&) { return std::vector<std::string>{}; },
     {"pics/s_a.png"},
     {},
     {},
     [](Faults& f) { EXPECT_EQ(f.Size("s_a.png"), "30x10"); }},
    {"SourceCutShortBetweenAddAndTheJob",
     [](Faults& t) {
         NoisePicture(t.Host("a.png"), 64, 64, "PNG");
         fs::resize_file(t.Host("a.png"), fs::file_size(t.Host("a.png")) / 2);
         t.Picture("b.png", 40, 30, "PNG");
         return true;
     },
     {"a.png", "b.png"},
     "CheckBoxUsePrefix=1\nEditPrefix=s_",
     [](Faults&) {
         return std::vector<std::string>{std::string(CxImage("C:\\pics\\a.png", CXIMAGE_FORMAT_PNG).GetLastError()) +
                                         "\nC:\\pics\\a.png"};
     },
     {},
     {},
     {},
     {}},
    {"SourceDeletedBetweenAddAndTheJob",
     [](Faults& f) {
         f.Picture("b.png", 40, 30, "PNG");
         return true;
     },
     {"a.png", "b.png"},
     "CheckBoxUsePrefix=1\nEditPrefix=s_",
     [](Faults&) { return std::vector<std::string>{OpenFailure("a.png", "The file does not exist.")}; },
     {},
     {},
     {},
     {}},
    {"DeletionInAFolderWithoutWritePermission",
     [](Faults& t) {
         t.Picture("a.png", 8, 8, "PNG");
         fs::permissions(t.Dir() / "c/pics", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return true;
     },
     {"a.png"},
     {},
     [](Faults&) { return std::vector<std::string>{kDeleteQuestion, DeleteFailure("C:\\pics\\a.png")}; },
     {},
     {},
     {},
     [](Faults& t) { EXPECT_FALSE(fs::exists(t.Dir() / "data/Trash/files/a.png")); },
     "pics"},
    {"DeletionOfAFileAnotherProgramRemovedAfterTheListing",
     [](Faults& t) {
         t.Picture("a.png", 8, 8, "PNG");
         t.Picture("b.png", 8, 8, "PNG");
         return true;
     },
     {"a.png", "b.png"},
     {},
     [](Faults&) { return std::vector<std::string>{kDeleteQuestion, DeleteFailure("C:\\pics\\a.png")}; },
     {"pics/a.png", "pics/b.png"},
     {},
     [](Faults& t) { fs::remove(t.Host("a.png")); },
     [](Faults& t) { EXPECT_TRUE(fs::exists(t.Dir() / "data/Trash/files/b.png")); },
     "pics"},
    {"DeletionToTheTrashOfAnotherVolume",
     [](Faults& t) {
         if (!t.Mount("vol", 256))
             return false;
         t.Dir().Write("c/vol/a.png", "a picture on a stick");
         return true;
     },
     {"a.png"},
     {},
     [](Faults&) { return std::vector<std::string>{kDeleteQuestion}; },
     {"vol"},
     {},
     {},
     [](Faults& t) {
         // Renamed into the volume's own trash, never copied to the home.
         const std::string trash = t.Dir() / ("c/vol/.Trash-" + std::to_string(getuid()));
         EXPECT_EQ(t.Dir().Read("c/vol/.Trash-" + std::to_string(getuid()) + "/files/a.png"), "a picture on a stick");
         EXPECT_TRUE(fs::exists(trash + "/info/a.png.trashinfo"));
         EXPECT_FALSE(fs::exists(t.Dir() / "c/vol/a.png"));
         EXPECT_FALSE(fs::exists(t.Dir() / "data/Trash/files/a.png"));
     },
     "vol"},
    {"DeletionWithATrashThatCannotBeWritten",
     [](Faults& t) {
         t.Picture("a.png", 8, 8, "PNG");
         for (const char* sub : {"data/Trash/files", "data/Trash/info"})
             fs::create_directories(t.Dir() / sub);
         fs::permissions(t.Dir() / "data/Trash/files", fs::perms::owner_read | fs::perms::owner_exec);
         return true;
     },
     {"a.png"},
     {},
     [](Faults&) { return std::vector<std::string>{kDeleteQuestion, kNoTrashQuestion}; },
     {},
     {},
     {},
     {},
     "pics"},
};

TEST_P(Faults, OriginalsKeepTheirBytesTheUserIsToldAndTheWindowEnds)
{
    const Fault& fault = GetParam();
    if (!fault.arrange(*this))
        GTEST_SKIP() << "this machine does not let the test mount a file system of its own";
    Controls(fault.controls);
    const auto before = Snapshot(m_dir / "c");
    const std::vector<std::string> told = fault.told(*this);

    if (!fault.deleteIn.empty()) {
        // Deleting for good is what the fault must not bring about unasked.
        m_onMessage = [](const MessageBoxRequest& r) {
            return r.text == kNoTrashQuestion ? int(IDNO) : int((r.type & 0x0F) == MB_YESNO ? IDYES : IDOK);
        };
        RunDeletion(fault.deleteIn, fault.rows, fault);
    } else {
        if (fault.fault)
            m_onMessage = [&](const MessageBoxRequest& r) {
                if (r.text.find(fault.faultAt) != std::string::npos)
                    fault.fault(*this);
                return int((r.type & 0x0F) == MB_YESNO ? IDYES : IDOK);
            };
        RunEngine(fault.rows, SizeRule::Percentage(50));
        // The pictures not done stay in the list: those that failed, and
        // those after one that stopped the job.
        static const std::map<std::string, int> kRowsLeft = {
            {"DiskFullDuringASave", 1},
            {"ReadOnlyFileSystemAsTheOutputFolder", 2},
            {"OutputFolderRemovedWhileTheJobRuns", 2},
            {"OutputFolderReplacedByAFileWhileTheJobRuns", 2},
            {"SourceCutShortBetweenAddAndTheJob", 2},
            {"SourceDeletedBetweenAddAndTheJob", 2},
        };
        EXPECT_EQ(m_notDone.size(), std::size_t(kRowsLeft.count(fault.name) ? kRowsLeft.at(fault.name) : 0));
    }

    EXPECT_EQ(m_messages, told);
    EXPECT_TRUE(m_finished) << "the window did not come to its end";
    const auto after = Snapshot(m_dir / "c");
    const auto mayChange = [&](const std::string& path) {
        return fault.mayChange.count(path) || fault.mayChange.count(path.substr(0, path.find('/')));
    };
    for (const auto& [path, bytes] : before) {
        if (mayChange(path))
            continue;
        auto found = after.find(path);
        if (found == after.end())
            ADD_FAILURE() << path << " has gone";
        else
            EXPECT_TRUE(found->second == bytes) << path << " has changed";
    }
    for (const auto& [path, bytes] : after)
        if (!before.count(path) && !mayChange(path))
            ADD_FAILURE() << path << " was written, and nothing asked for it";
    if (fault.check)
        fault.check(*this);
}

INSTANTIATE_TEST_SUITE_P(JobAndDeletion, Faults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// The process killed at any moment of a job leaves every final name with
// either its old bytes or a whole new picture, never a part of one, and no
// temporary file beside them. The
// job runs in a child process, this test binary itself started with the
// disabled test below.
constexpr int kKillPictures = 10;
const char* const kKillFormats[] = {"PNG", "JPEG", "BMP", "TIFF", "PNG"};
const char* const kKillExtensions[] = {"png", "jpg", "bmp", "tif", "png"};

std::string KillName(int i) { return "p" + std::to_string(i) + "." + kKillExtensions[i % 5]; }

TEST_F(ResampleJob, DISABLED_ChildJobForTheKillTest)
{
    // Runs in the folder the parent prepared, which is the working folder.
    const char* root = std::getenv("MORAVEL_KILL_ROOT");
    ASSERT_NE(root, nullptr);
    SetDriveTable({{'C', std::string(root) + "/c", DriveType::Fixed, {}}});
    fs::current_path(root);
    std::vector<std::string> names;
    for (int i = 0; i < kKillPictures; ++i)
        names.push_back(KillName(i));
    RunEngine(names, SizeRule::Percentage(50));
    EXPECT_TRUE(m_messages.empty());
}

// Starts the child job in `root`; its process id.
pid_t StartChildJob(const std::string& root)
{
    std::string filter = "--gtest_filter=ResampleJob.DISABLED_ChildJobForTheKillTest";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    std::string self = fs::read_symlink("/proc/self/exe");
    char* argv[] = {self.data(), filter.data(), alsoDisabled.data(), nullptr};
    std::vector<std::string> env = {"MORAVEL_KILL_ROOT=" + root, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MORAVEL_KILL_ROOT=", 18) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(ResampleJob, KilledAtAnyMomentEveryFinalNameHoldsItsOldBytesOrAWholePicture)
{
    Controls("CheckBoxUsePrefix=1\nEditPrefix=s_\nPromptWhenOverwriting=1");
    for (int i = 0; i < kKillPictures; ++i)
        NoisePicture(Host(KillName(i)), 480, 320, kKillFormats[i % 5]);
    const auto sources = Snapshot(m_dir / "c/pics");
    std::map<std::string, std::string> oldCopies;
    for (int i = 0; i < kKillPictures; ++i) {
        Picture("s_" + KillName(i), 6, 4, kKillFormats[i % 5]);
        oldCopies["s_" + KillName(i)] = m_dir.Read("c/pics/s_" + KillName(i));
    }

    // One whole run first: how long a job takes, and that it does its work.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = StartChildJob(m_dir.Path());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child job failed: " << status;
    for (int i = 0; i < kKillPictures; ++i)
        ASSERT_EQ(Size("s_" + KillName(i)), "240x160") << KillName(i);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 pick(seed);
    std::uniform_int_distribution<long long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
    int wholeCopiesSeen = 0, oldCopiesSeen = 0;
    for (int round = 0; round < 20; ++round) {
        for (const auto& [name, bytes] : oldCopies)
            m_dir.Write("c/pics/" + name, bytes);
        pid = StartChildJob(m_dir.Path());
        ASSERT_GT(pid, 0);
        const long long at = moment(pick);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        SCOPED_TRACE("killed after " + std::to_string(at / 1000) + " ms");

        for (const auto& [name, bytes] : Snapshot(m_dir / "c/pics")) {
            // Copies are written unnamed until whole: a kill leaves no
            // temporary file with a name.
            if (name[0] == '.') {
                ADD_FAILURE() << "a temporary file was left: " << name;
                continue;
            }
            if (sources.count(name)) {
                EXPECT_TRUE(bytes == sources.at(name)) << "source " << name << " changed";
                continue;
            }
            ASSERT_TRUE(oldCopies.count(name)) << "unexpected file " << name;
            if (bytes == oldCopies.at(name)) {
                ++oldCopiesSeen;
                continue;
            }
            // A new copy must be whole: the kit reads it through to its end.
            CxImage copy(("C:\\pics\\" + name).c_str(), GetImageFormat(name));
            EXPECT_TRUE(copy.IsValid()) << name << ": " << copy.GetLastError();
            EXPECT_EQ(copy.GetWidth(), 240u) << name;
            EXPECT_EQ(copy.GetHeight(), 160u) << name;
            ++wholeCopiesSeen;
        }
    }
    // The moments fell both before and after saves.
    EXPECT_GT(oldCopiesSeen, 0);
    EXPECT_GT(wholeCopiesSeen, 0);
}

} // namespace
