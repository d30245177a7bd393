#include <sys/stat.h>

#include "browser_fixture.h"

namespace browsertest {
namespace {

const char kQuestion[] = "Are you sure you want to delete the selected file(s)?";

std::string Failure(const std::string& path) { return "An error occured when trying to delete file:\n" + path; }

class Deletion : public BrowserWindow {
protected:
    void SetUp() override
    {
        BrowserWindow::SetUp();
        fs::create_directories(m_machine / "c/Photos/Empty");
        fs::create_directories(m_machine / "c/Photos/Full");
        m_machine.Write("c/Photos/Full/inside.jpg", "x");
        for (const char* f : {"a.jpg", "b.png", "c.gif", "d.bmp"})
            m_machine.Write(std::string("c/Photos/") + f, "x");
    }
    bool Exists(const std::string& rel) const
    {
        return fs::symlink_status(m_machine / rel).type() != fs::file_type::not_found;
    }
    // Selects the named rows and presses Delete, answering the question.
    void Delete(CMoravelDlg& d, std::initializer_list<const char*> names, int answer)
    {
        CListCtrl& list = d.BrowserList();
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, false);
        for (const char* n : names)
            list.SetItemState(FindRow(list, n), true);
        m_answers.push_back(answer);
        Key(d, VK_DELETE);
    }
};

TEST_F(Deletion, NoDeletesNothing)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        auto before = Rows(d.BrowserList());
        Delete(d, {"a.jpg", "b.png"}, IDNO);
        EXPECT_EQ(Rows(d.BrowserList()), before);
    });
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, kQuestion);
    EXPECT_EQ(m_messages[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(Exists("c/Photos/a.jpg") && Exists("c/Photos/b.png"));
}

TEST_F(Deletion, YesRemovesEverySelectedFileAndRebuildsTheList)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        // A picture in the picture list stays there after its file has gone.
        Select(d.BrowserList(), {FindRow(d.BrowserList(), "a.jpg")});
        d.PressButton(IDC_BUTTON_ADD);
        Delete(d, {"a.jpg", "b.png", "d.bmp"}, IDYES);
        EXPECT_EQ(Rows(d.BrowserList()), (std::vector<std::string>{"..||1", "Empty||1", "Full||1", "c.gif|     0KB|0",
                                                                   "C:||4", "D:||5", "E:||6", "N:||7"}));
        EXPECT_EQ(Rows(d.PictureList()), (std::vector<std::string>{"a.jpg|     0KB|C:\\Photos"}));
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kQuestion});
    EXPECT_FALSE(Exists("c/Photos/a.jpg") || Exists("c/Photos/b.png") || Exists("c/Photos/d.bmp"));
    EXPECT_TRUE(Exists("c/Photos/c.gif"));
}

TEST_F(Deletion, ReadOnlyFileIsRefusedAndTheOthersGo)
{
    m_machine.Write("c/Photos/locked.png", "x");
    fs::permissions(m_machine / "c/Photos/locked.png", fs::perms::owner_read | fs::perms::group_read);
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        Delete(d, {"a.jpg", "locked.png", "c.gif"}, IDYES);
        EXPECT_NE(FindRow(d.BrowserList(), "locked.png"), -1);
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\locked.png")}));
    EXPECT_TRUE(Exists("c/Photos/locked.png"));
    EXPECT_FALSE(Exists("c/Photos/a.jpg") || Exists("c/Photos/c.gif"));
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
}

TEST_F(Deletion, NothingSelectedStillAsksAndRebuilds)
{
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        m_machine.Write("c/Photos/new.tga", "x");   // appears with the rebuild
        Delete(d, {}, IDYES);
        EXPECT_NE(FindRow(d.BrowserList(), "new.tga"), -1);
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{kQuestion});
    EXPECT_TRUE(Exists("c/Photos/a.jpg"));
}

TEST_F(Deletion, LinkIsRemovedAsALinkAndVanishedFilesAreReported)
{
    fs::create_symlink(m_machine / "c/Photos/a.jpg", m_machine / "c/Photos/link.jpg");
    Run("C:\\Photos", [&](CMoravelDlg& d) {
        fs::remove(m_machine / "c/Photos/c.gif");   // gone since the list was filled
        Delete(d, {"link.jpg", "c.gif"}, IDYES);
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{kQuestion, Failure("C:\\Photos\\c.gif")}));
    EXPECT_FALSE(Exists("c/Photos/link.jpg"));
    EXPECT_TRUE(fs::is_regular_file(m_machine / "c/Photos/a.jpg"));
}

// What the platform's removal refuses, as the desktop would.
TEST_F(Deletion, RemoveFileRefusesFoldersAndFilesWithoutWritePermission)
{
    struct Case {
        const char* path;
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
        ASSERT_TRUE(ToHostPath(c.path, host));
        if (c.mode)
            ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
        const bool existed = fs::exists(host);
        EXPECT_EQ(RemoveFile(c.path), c.removed) << c.path;
        EXPECT_EQ(fs::exists(host), existed && !c.removed) << c.path;
    }
}

} // namespace
} // namespace browsertest
