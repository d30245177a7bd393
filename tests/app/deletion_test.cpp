/*
 * Tests of the Delete key in the browser list: the question it asks, files moved to a trash of the
 * test's own, one message per refused path, the single question for files no trash takes, and
 * RemoveFile on its own. The Deletion fixture points HOME and XDG_DATA_HOME at a fresh folder,
 * then runs the base SetUp and adds two folders and four pictures under C:\Photos. Its Delete
 * helper selects rows by name, queues one answer per message box in call order, and sends the
 * Delete key. Trashed reads the trash back, and TearDown undoes the base first and then the
 * environment.
 */
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

#include "browser_fixture.h"

namespace browsertest {
namespace {

// The first box of every deletion. It comes before anything is removed, even when no row is
// selected.
const char kQuestion[] = "Are you sure you want to delete the selected file(s)?";

// One box per refused path, with the path in the window's drive form (C:\...). The text is
// compared byte for byte.
std::string Failure(const std::string& path) { return "An error occured when trying to delete file:\n" + path; }

// Asked once, after all the refusals, for every file the trash did not take.
const char kNoTrash[] = "The selected file(s) cannot be moved to the Trash.\nDo you want to delete them permanently?";

class Deletion : public BrowserWindow {
protected:
    // The trash is the test's own: HOME and XDG_DATA_HOME name a fresh
    // folder, so no test ever fills the machine's trash.
    void SetUp() override
    {
        // Values are kept so TearDown can restore them; a variable that was unset has no entry and
        // is unset again.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            if (const char* v = std::getenv(name))
                m_savedEnv[name] = v;
        // With XDG_DATA_HOME at m_home/.local/share, the trash is the folder that Trash() names.
        setenv("HOME", m_home.Path().c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home / ".local/share").c_str(), 1);
        BrowserWindow::SetUp();
        // Empty and Full are folder rows that Delete must refuse; Full holds a file so a folder
        // with contents is refused too.
        fs::create_directories(m_machine / "c/Photos/Empty");
        fs::create_directories(m_machine / "c/Photos/Full");
        m_machine.Write("c/Photos/Full/inside.jpg", "x");
        for (const char* f : {"a.jpg", "b.png", "c.gif", "d.bmp"})
            m_machine.Write(std::string("c/Photos/") + f, "x");
    }
    void TearDown() override
    {
        // Reverse of SetUp: the window's hooks and drives go first, then the environment is put
        // back.
        BrowserWindow::TearDown();
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            if (m_savedEnv.count(name))
                setenv(name, m_savedEnv[name].c_str(), 1);
            else
                unsetenv(name);
        }
    }
    // This folder does not exist until something is trashed, so fs::exists(Trash()) tells whether
    // anything went there.
    std::string Trash() const { return m_home / ".local/share/Trash"; }
    // The names in the trash's files/, each with its record in info/.
    std::vector<std::string> Trashed() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form yields no entries when files/ is missing, so Trashed() is then empty
        // rather than throwing.
        for (const auto& e : fs::directory_iterator(Trash() + "/files", ec)) {
            const std::string name = e.path().filename().string();
            // The trash keeps a record for each file: info/<name>.trashinfo must sit beside
            // files/<name>.
            EXPECT_TRUE(fs::exists(Trash() + "/info/" + name + ".trashinfo")) << name;
            names.push_back(name);
        }
        // Sorted so that comparisons do not depend on the folder's listing order.
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Exists(const std::string& rel) const
    {
        // symlink_status looks at a link itself, so a link counts as existing even when it is
        // dangling.
        return fs::symlink_status(m_machine / rel).type() != fs::file_type::not_found;
    }
    // Selects the named rows and presses Delete, answering the questions.
    template <class... Answers>
    void Delete(CMoravelDlg& d, std::initializer_list<const char*> names, Answers... answers)
    {
        CListCtrl& list = d.BrowserList();
        // Every row is cleared first, so only the named rows are selected; a name that isn't
        // listed gets -1 from FindRow and a test failure.
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, false);
        for (const char* n : names)
            list.SetItemState(FindRow(list, n), true);
        (m_answers.push_back(answers), ...);
        // The key goes through Notify as LVN_KEYDOWN, which also checks that the event's result
        // came back 0.
        Key(d, VK_DELETE);
    }

    testsupport::TempDir m_home;
    std::map<std::string, std::string> m_savedEnv;
};

TEST_F(Deletion, NoDeletesNothing)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        auto before = Rows(d.BrowserList());
        // No to the question: the rows stay as they were and the trash is never created.
        Delete(d, {"a.jpg", "b.png"}, IDNO);
        EXPECT_EQ(Rows(d.BrowserList()), before);
    });
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, kQuestion);
    EXPECT_EQ(m_messages[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(Exists("c/Photos/a.jpg") && Exists("c/Photos/b.png"));
    EXPECT_FALSE(fs::exists(Trash()));
}

TEST_F(Deletion, YesMovesEverySelectedFileToTheTrashAndRebuildsTheList)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        // A picture in the picture list stays there after its file has gone.
        Select(d.BrowserList(), {FindRow(d.BrowserList(), "a.jpg")});
        // a.jpg goes into the picture list before its file is deleted.
        d.PressButton(IDC_BUTTON_ADD);
        Delete(d, {"a.jpg", "b.png", "d.bmp"}, IDYES);
        EXPECT_EQ(Rows(d.BrowserList()), (std::vector<std::string>{"..||1", "Empty||1", "Full||1", "c.gif|     0KB|0",
                                                                   "C:||4", "D:||5", "E:||6", "N:||7"}));
        // The picture row keeps its folder, C:\Photos, in the third column.
        EXPECT_EQ(Rows(d.PictureList()), (std::vector<std::string>{"a.jpg|     0KB|C:\\Photos"}));
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kQuestion});
    EXPECT_FALSE(Exists("c/Photos/a.jpg") || Exists("c/Photos/b.png") || Exists("c/Photos/d.bmp"));
    EXPECT_TRUE(Exists("c/Photos/c.gif"));
    EXPECT_EQ(Trashed(), (std::vector<std::string>{"a.jpg", "b.png", "d.bmp"}));
}

TEST_F(Deletion, ReadOnlyFileIsRefusedAndTheOthersGo)
{
    m_machine.Write("c/Photos/locked.png", "x");
    // Without write bits the file counts as read-only, and only it is refused.
    fs::permissions(m_machine / "c/Photos/locked.png", fs::perms::owner_read | fs::perms::group_read);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        Delete(d, {"a.jpg", "locked.png", "c.gif"}, IDYES);
        EXPECT_NE(FindRow(d.BrowserList(), "locked.png"), -1);
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\locked.png")}));
    EXPECT_TRUE(Exists("c/Photos/locked.png"));
    EXPECT_FALSE(Exists("c/Photos/a.jpg") || Exists("c/Photos/c.gif"));
    EXPECT_EQ(Trashed(), (std::vector<std::string>{"a.jpg", "c.gif"}));
}

TEST_F(Deletion, AFileInAFolderWithoutWritePermissionIsRefused)
{
    m_machine.Write("c/Photos/Locked/x.jpg", "x");
    m_machine.Write("c/Photos/Locked/y.jpg", "y");
    // The file itself is writable, but removing it needs write permission on its folder; y.jpg was
    // not selected and stays anyway.
    fs::permissions(m_machine / "c/Photos/Locked", fs::perms::owner_read | fs::perms::owner_exec);
    Run("C:\\Photos\\Locked", [&](CMoravelDlg& d) { Delete(d, {"x.jpg"}, IDYES); });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\Locked\\x.jpg")}));
    EXPECT_TRUE(Exists("c/Photos/Locked/x.jpg") && Exists("c/Photos/Locked/y.jpg"));
    EXPECT_FALSE(fs::exists(Trash()));
}

TEST_F(Deletion, OnlyFilesAreRemovedNeverFoldersParentsOrDrives)
{
    // A file named like a drive row must not be taken for it.
    m_machine.Write("c/Photos/D:", "x");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        Delete(d, {"..", "Empty", "Full", "D:", "b.png"}, IDYES);
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\.."), Failure("C:\\Photos\\Empty"),
                                                 Failure("C:\\Photos\\Full"), Failure("C:\\Photos\\D:")}));
    EXPECT_TRUE(Exists("c/Photos/Empty") && Exists("c/Photos/Full/inside.jpg") && Exists("c/Photos/D:"));
    EXPECT_TRUE(Exists("c/Photos") && Exists("d"));
    EXPECT_FALSE(Exists("c/Photos/b.png"));
    EXPECT_EQ(Trashed(), std::vector<std::string>{"b.png"});
}

TEST_F(Deletion, NothingSelectedStillAsksAndRebuilds)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        // Written after the list was filled, so it shows only if Yes rebuilds the list.
        m_machine.Write("c/Photos/new.tga", "x");   // appears with the rebuild
        Delete(d, {}, IDYES);
        EXPECT_NE(FindRow(d.BrowserList(), "new.tga"), -1);
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kQuestion});
    EXPECT_TRUE(Exists("c/Photos/a.jpg"));
    EXPECT_TRUE(Trashed().empty());
}

TEST_F(Deletion, LinkGoesAsALinkAndVanishedFilesAreReported)
{
    // A link to a.jpg: the link goes to the trash as a link, and its target stays a regular file.
    fs::create_symlink(m_machine / "c/Photos/a.jpg", m_machine / "c/Photos/link.jpg");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        // Gone after the list was filled, so its row still exists and its deletion is reported as
        // a failure.
        fs::remove(m_machine / "c/Photos/c.gif");   // gone since the list was filled
        Delete(d, {"link.jpg", "c.gif"}, IDYES);
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\c.gif")}));
    EXPECT_FALSE(Exists("c/Photos/link.jpg"));
    EXPECT_TRUE(fs::is_regular_file(m_machine / "c/Photos/a.jpg"));
    EXPECT_EQ(Trashed(), std::vector<std::string>{"link.jpg"});
    EXPECT_TRUE(fs::is_symlink(Trash() + "/files/link.jpg"));
}

// Where no trash takes the files, one question for all of them decides:
// No keeps them, Yes deletes them for good. Refusals are reported as ever.
TEST_F(Deletion, FilesNoTrashTakesAreDeletedForGoodOnlyAfterOneYes)
{
    // Files are written again each round because the Yes round deletes them.
    for (int answer : {IDNO, IDYES}) {
        m_messages.clear();
        m_machine.Write("c/Photos/a.jpg", "x");
        m_machine.Write("c/Photos/b.png", "x");
        m_machine.Write("c/Photos/locked.png", "x");
        fs::permissions(m_machine / "c/Photos/locked.png", fs::perms::owner_read);
        fs::create_directories(Trash() + "/info");
        fs::create_directories(Trash() + "/files");
        // A files/ folder without write permission makes the trash refuse every file.
        fs::permissions(Trash() + "/files", fs::perms::owner_read | fs::perms::owner_exec);
        Run("C:\\Photos", [&](CMoravelDlg& d) {
            // Each box takes an answer: the two errors come before the question.
            Delete(d, {"Empty", "a.jpg", "b.png", "locked.png"}, IDYES, IDOK, IDOK, answer);
            const auto rows = Rows(d.BrowserList());
            EXPECT_EQ(std::count(rows.begin(), rows.end(), "a.jpg|     0KB|0"), answer == IDNO ? 1 : 0);
        });
        EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\Empty"),
                                                     Failure("C:\\Photos\\locked.png"), kNoTrash}));
        ASSERT_EQ(m_messages.size(), 4u);
        EXPECT_EQ(m_messages[3].type, unsigned(MB_YESNO | MB_ICONWARNING));
        EXPECT_EQ(Exists("c/Photos/a.jpg") && Exists("c/Photos/b.png"), answer == IDNO) << answer;
        EXPECT_EQ(Exists("c/Photos/a.jpg") || Exists("c/Photos/b.png"), answer == IDNO) << answer;
        EXPECT_TRUE(Exists("c/Photos/locked.png") && Exists("c/Photos/Empty"));
        EXPECT_TRUE(Trashed().empty());
        // No record is left behind for a file the trash did not take.
        EXPECT_TRUE(fs::is_empty(Trash() + "/info"));
    }
}

// Files that went to the trash stay there whatever the answer for those
// that no trash takes (here a name too long for its record in the trash).
TEST_F(Deletion, OneAnswerForTheRestLeavesTheTrashedFilesInTheTrash)
{
    // 254 bytes; its record's name, plus ".trashinfo", would be 264.
    const std::string longName = std::string(250, 'n') + ".jpg";
    for (int answer : {IDNO, IDYES}) {
        m_messages.clear();
        m_machine.Write("c/Photos/" + longName, "x");
        m_machine.Write("c/Photos/a.jpg", "x");
        // Each round starts without a trash, so the a.jpg trashed in the first round does not stay
        // for the second.
        fs::remove_all(Trash());
        Run("C:\\Photos", [&](CMoravelDlg& d) { Delete(d, {"a.jpg", longName.c_str()}, IDYES, answer); });
        EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, kNoTrash}));
        EXPECT_EQ(Trashed(), std::vector<std::string>{"a.jpg"});
        EXPECT_FALSE(Exists("c/Photos/a.jpg"));
        EXPECT_EQ(Exists("c/Photos/" + longName), answer == IDNO) << answer;
    }
}

// What the platform's removal refuses, as the desktop would.
TEST_F(Deletion, RemoveFileRefusesFoldersAndFilesWithoutWritePermission)
{
    struct Case {
        const char* path;
        // Used with chmod on the host path before the call; 0 skips the chmod.
        mode_t mode;   // 0: leave as created
        bool removed;
    } cases[] = {
        {"C:\\Photos\\a.jpg", 0, true},
        {"C:\\Photos\\b.png", 0444, false},
        {"C:\\Photos\\c.gif", 0200, true},   // write but not read: not read-only
        {"C:\\Photos\\d.bmp", 0044, false},  // others may read, nobody may write
        {"C:\\Photos\\Empty", 0, false},
        {"C:\\Photos\\missing.jpg", 0, false},
    };
    for (const Case& c : cases) {
        std::string host;
        // Maps the drive path to the folder under m_machine.
        ASSERT_TRUE(ToHostPath(c.path, host));
        if (c.mode) {
            ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
        }
        // Recorded first, so missing.jpg (absent from the start) must give false and stay absent.
        const bool existed = fs::exists(host);
        EXPECT_EQ(RemoveFile(c.path), c.removed) << c.path;
        EXPECT_EQ(fs::exists(host), existed && !c.removed) << c.path;
    }
}

} // namespace
} // namespace browsertest
