// The Options dialog: what it reads when it opens, what it writes on OK and
// in which order, what Cancel and the failures leave behind, the Files
// page's enabling and its directory picker, and the main window's Options
// command.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MoravelDlg.h"
#include "dirpicker/DirPickerDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "options/OptionsDlg.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

const std::string kMainIni =
    "[Path]\r\nStartupPath=C:\\\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n";

// Builds the "[ResampleControls]" section with its five keys in the order a fresh OK appends them:
// special-folder box, prefix text, use-prefix box, special-folder text, overwrite prompt. For
// example, Controls(0, "", 0, "", 0) gives "CheckBoxSpecialDir=0", "EditPrefix=",
// "CheckBoxUsePrefix=0", "EditSpecialDir=" and "PromptWhenOverwriting=0", each followed by "\r\n".
std::string Controls(int special, const std::string& prefix, int usePrefix, const std::string& dir, int overwrite)
{
    return "[ResampleControls]\r\nCheckBoxSpecialDir=" + std::to_string(special) + "\r\nEditPrefix=" + prefix +
           "\r\nCheckBoxUsePrefix=" + std::to_string(usePrefix) + "\r\nEditSpecialDir=" + dir +
           "\r\nPromptWhenOverwriting=" + std::to_string(overwrite) + "\r\n";
}

class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir.MakeCurrent();
        // Every message box is recorded and answered with IDOK, so a test can check which failures
        // were reported and no box waits for a user.
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            return IDOK;
        });
        // A call to exit becomes a thrown ProcessExit, so a path that would end the process
        // surfaces as an exception in the test instead.
        SetExitHook([](int status) { throw ProcessExit(status); });
    }
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
        SetExitHook({});
        // Undoes the fake drive table that the picker test installs, so later tests do not see its
        // drive.
        ResetDriveTable();
    }

    // Opens the dialog on the current moravel.ini and runs `drive` inside
    // it; `picker` drives a directory picker opened meanwhile.
    int Run(const std::function<void(COptionsDlg&)>& drive,
            const std::function<void(CDirPickerDlg&)>& picker = {})
    {
        COptionsDlg dlg;
        // The hook runs for each dialog that enters a modal loop. The Options dialog gets `drive`,
        // a directory picker gets `picker` if one was given, and anything else is cancelled at
        // once so the run cannot hang.
        SetModalHook([&](CDialog& d) {
            if (&d == &dlg)
                drive(dlg);
            else if (auto* p = dynamic_cast<CDirPickerDlg*>(&d); p && picker)
                picker(*p);
            else
                d.EndDialog(IDCANCEL);
        });
        int result = dlg.DoModal();
        // Whatever the outcome, the dialog must have let go of its ini file once DoModal returns;
        // the failure test checks that it is still held while the dialog stays open.
        EXPECT_EQ(dlg.IniFile(), nullptr);   // never kept beyond the run
        return result;
    }

    // The controls belong to the Files page, not to the dialog itself, so lookups and clicks go
    // through FilesPage().
    static CWnd* Item(COptionsDlg& d, int id) { return d.FilesPage().GetDlgItem(id); }
    static void Click(COptionsDlg& d, int id) { d.FilesPage().PressButton(id); }

    std::string Ini() const { return m_dir.Read("moravel.ini"); }

    TempDir m_dir;
    std::vector<std::string> m_messages;
};

TEST_F(OptionsDialog, WithoutTheSectionEverythingStartsOffAndOkAppendsTheFiveKeysInOrder)
{
    m_dir.Write("moravel.ini", kMainIni);
    int result = Run([](COptionsDlg& d) {
        for (int box : {IDC_CHECK_OVERWRITE, IDC_CHECK_USEPREFIX, IDC_CHECK_SPECIALDIR})
            EXPECT_EQ(d.FilesPage().IsDlgButtonChecked(box), 0);
        for (int id : {IDC_EDIT_PREFIX, IDC_EDIT_SPECIALDIR}) {
            EXPECT_EQ(Item(d, id)->GetWindowText(), "");
            EXPECT_FALSE(Item(d, id)->IsWindowEnabled());
        }
        EXPECT_FALSE(Item(d, IDC_BUTTON_PICKDIR)->IsWindowEnabled());
        // The page sits on the first tab, "Resample"; the Copies page follows.
        EXPECT_EQ(d.TabCtrl().GetItemCount(), 2);
        EXPECT_EQ(d.TabCtrl().GetItemText(0), "Resample");
        EXPECT_EQ(d.TabCtrl().GetItemText(1), "Copies");
        EXPECT_TRUE(d.FilesPage().IsWindowVisible());
        d.PressButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // A file without the section gets a blank line and then the section, with every box 0 and
    // every text empty.
    EXPECT_EQ(Ini(), kMainIni + "\r\n" + Controls(0, "", 0, "", 0));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(OptionsDialog, StoredValuesFillTheBoxesAndOnlyAZeroDisables)
{
    // Each stored value goes into all three check-box keys. `ticked` is what the boxes show, and
    // `written` is what OK writes back: "abc" reads as zero, any nonzero number ticks the box, and
    // a ticked box always writes 1.
    struct Case {
        const char* stored;    // value of both check-box keys
        int ticked;
        bool enabled;
        int written;
    } cases[] = {
        {"0", 0, false, 0},
        {"1", 1, true, 1},
        {"7", 1, true, 1},
        {"-1", 1, true, 1},
        {"abc", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The keys here are in the same order as Controls, so the file compares equal afterwards
        // only if each line stayed where it was.
        std::string ini = kMainIni + "\r\n[ResampleControls]\r\nCheckBoxSpecialDir=" + c.stored +
                          "\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=" + c.stored +
                          "\r\nEditSpecialDir=C:\\Out\\\r\nPromptWhenOverwriting=" + c.stored + "\r\n";
        m_dir.Write("moravel.ini", ini);
        Run([&](COptionsDlg& d) {
            EXPECT_EQ(Item(d, IDC_EDIT_PREFIX)->GetWindowText(), "small_");
            EXPECT_EQ(Item(d, IDC_EDIT_SPECIALDIR)->GetWindowText(), "C:\\Out\\");
            for (int box : {IDC_CHECK_OVERWRITE, IDC_CHECK_USEPREFIX, IDC_CHECK_SPECIALDIR})
                EXPECT_EQ(d.FilesPage().IsDlgButtonChecked(box), c.ticked);
            for (int id : {IDC_EDIT_PREFIX, IDC_EDIT_SPECIALDIR, IDC_BUTTON_PICKDIR})
                EXPECT_EQ(Item(d, id)->IsWindowEnabled(), c.enabled);
            d.PressButton(IDOK);
        });
        // Lines keep their places; the values are what the boxes report.
        EXPECT_EQ(Ini(), kMainIni + "\r\n" + Controls(c.written, "small_", c.written, "C:\\Out\\", c.written));
    }
}

TEST_F(OptionsDialog, UntickingDisablesButKeepsTheTexts)
{
    m_dir.Write("moravel.ini", kMainIni + "\r\n" + Controls(1, "s_", 1, "C:\\Out\\", 0));
    Run([](COptionsDlg& d) {
        Click(d, IDC_CHECK_SPECIALDIR);
        EXPECT_FALSE(Item(d, IDC_EDIT_SPECIALDIR)->IsWindowEnabled());
        EXPECT_FALSE(Item(d, IDC_BUTTON_PICKDIR)->IsWindowEnabled());
        EXPECT_TRUE(Item(d, IDC_EDIT_PREFIX)->IsWindowEnabled());
        Click(d, IDC_CHECK_USEPREFIX);
        EXPECT_FALSE(Item(d, IDC_EDIT_PREFIX)->IsWindowEnabled());
        Click(d, IDC_CHECK_OVERWRITE);
        d.PressButton(IDOK);
    });
    // Unticking sets the two boxes to 0 but keeps the prefix and folder texts in the file; the
    // overwrite box goes from 0 to 1.
    EXPECT_EQ(Ini(), kMainIni + "\r\n" + Controls(0, "s_", 0, "C:\\Out\\", 1));
}

TEST_F(OptionsDialog, CancelAndEscapeInThePageWriteNothingEnterInThePageIsOk)
{
    // The "[Other]" section after the controls checks that a save leaves later sections in place.
    const std::string before = kMainIni + "\r\n" + Controls(0, "x", 0, "", 0) + "[Other]\r\nKey=1\r\n";
    // The first pass uses the Cancel button and the second presses Escape in the page's edit box.
    // Both must return IDCANCEL and leave the file byte for byte as it was.
    for (bool button : {true, false}) {
        m_dir.Write("moravel.ini", before);
        int result = Run([&](COptionsDlg& d) {
            Click(d, IDC_CHECK_USEPREFIX);
            Item(d, IDC_EDIT_PREFIX)->SetWindowText("changed");
            if (button)
                d.PressButton(IDCANCEL);
            else
                QTest::keyClick(Item(d, IDC_EDIT_PREFIX)->GetSafeHwnd(), Qt::Key_Escape);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(Ini(), before);
    }
    int result = Run([](COptionsDlg& d) {
        Click(d, IDC_CHECK_USEPREFIX);
        Item(d, IDC_EDIT_PREFIX)->SetWindowText("new_");
        // Enter in an edit box on the page acts as OK on the dialog and writes the new values.
        QTest::keyClick(Item(d, IDC_EDIT_PREFIX)->GetSafeHwnd(), Qt::Key_Return);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Ini(), kMainIni + "\r\n" + Controls(0, "new_", 1, "", 0) + "[Other]\r\nKey=1\r\n");
}

TEST_F(OptionsDialog, FailedWriteOrSaveKeepsTheDialogOpenForAnotherTry)
{
    m_dir.Write("moravel.ini", kMainIni);
    int result = Run([&](COptionsDlg& d) {
        // A line end would break the file's line: the write is refused.
        Item(d, IDC_EDIT_PREFIX)->SetWindowText("a\rb");
        d.PressButton(IDOK);
        EXPECT_TRUE(d.IsModalRunning());
        // The ini handle is kept while the dialog stays open, so the next OK works on the same
        // copy, which already holds the four writes that succeeded.
        EXPECT_NE(d.IniFile(), nullptr);
        Item(d, IDC_EDIT_PREFIX)->SetWindowText("ok_");

        // A folder where the file should be: the save fails, the old
        // content stays where it was.
        std::filesystem::rename(m_dir / "moravel.ini", m_dir / "kept.ini");
        std::filesystem::create_directory(m_dir / "moravel.ini");
        d.PressButton(IDOK);
        EXPECT_TRUE(d.IsModalRunning());
        EXPECT_NE(d.IniFile(), nullptr);

        // With the folder gone the path is free again, and the third OK saves and closes.
        std::filesystem::remove(m_dir / "moravel.ini");
        d.PressButton(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // Exactly one message for each failure, in order: the refused write first, then the failed
    // save.
    EXPECT_EQ(m_messages, (std::vector<std::string>{"Could not write one of the parameters to the ini file",
                                                    "Could not save ini file"}));
    EXPECT_EQ(m_dir.Read("kept.ini"), kMainIni);
    // The four writes that worked on the first try are in the copy already;
    // the refused one follows them.
    EXPECT_EQ(Ini(), kMainIni + "\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nCheckBoxUsePrefix=0\r\n"
                                "EditSpecialDir=\r\nPromptWhenOverwriting=0\r\nEditPrefix=ok_\r\n");
}

TEST_F(OptionsDialog, TextsOfUpTo511CharactersGoToTheFileAndComeBackWhole)
{
    m_dir.Write("moravel.ini", kMainIni);
    // 600 characters, more than the edit box takes.
    const std::string longText(600, 'p');
    Run([&](COptionsDlg& d) {
        Item(d, IDC_EDIT_PREFIX)->SetWindowText(longText);
        // The box keeps only the first 511 characters, and those are what is written and read
        // back.
        EXPECT_EQ(Item(d, IDC_EDIT_PREFIX)->GetWindowText().size(), 511u);
        d.PressButton(IDOK);
    });
    EXPECT_EQ(Ini(), kMainIni + "\r\n" + Controls(0, std::string(511, 'p'), 0, "", 0));
    Run([&](COptionsDlg& d) {
        EXPECT_EQ(Item(d, IDC_EDIT_PREFIX)->GetWindowText(), std::string(511, 'p'));
        d.PressButton(IDCANCEL);
    });
}

TEST_F(OptionsDialog, ThePickerFillsTheSpecialFolderOnlyAfterOk)
{
    std::filesystem::create_directories(m_dir / "c/Photos/2002");
    // The fake drive C maps to m_dir/c, so "C:\Photos" names the folder created above, whose one
    // child is "2002".
    SetDriveTable({{'C', m_dir / "c", DriveType::Fixed, {}}});
    m_dir.Write("moravel.ini", kMainIni + "\r\n" + Controls(1, "", 0, "C:\\Photos", 0));
    // Cancel in the picker must leave the box's text unchanged. OK replaces it with the chosen
    // folder, which is given a trailing backslash.
    for (int answer : {IDCANCEL, IDOK}) {
        Run(
            [&](COptionsDlg& d) {
                Click(d, IDC_BUTTON_PICKDIR);
                EXPECT_EQ(Item(d, IDC_EDIT_SPECIALDIR)->GetWindowText(),
                          answer == IDOK ? "C:\\Photos\\2002\\" : "C:\\Photos");
                EXPECT_EQ(d.FilesPage().IsDlgButtonChecked(IDC_CHECK_SPECIALDIR), 1);
                // The Options dialog is cancelled each time, so the file still holds "C:\Photos"
                // for the second pass.
                d.PressButton(IDCANCEL);
            },
            [&](CDirPickerDlg& p) {
                // The picker opened on the box's folder.
                CTreeCtrl& tree = p.TreeCtrl();
                HTREEITEM photos = tree.GetSelectedItem();
                // The picker reports the item's path with a trailing backslash, although the box
                // held "C:\Photos" without one.
                ASSERT_EQ(p.ItemPath(photos), "C:\\Photos\\");
                tree.SelectItem(tree.GetChildItem(photos));
                p.PressButton(answer);
            });
    }
}

TEST_F(OptionsDialog, MainWindowKeepsTheNewValuesInItsSaveAtClose)
{
    m_dir.Write("moravel.ini", kMainIni);
    CMoravelDlg main;
    SetModalHook([&](CDialog& d) {
        if (&d == &main) {
            // The command opens the Options dialog modally from within the main window's hook.
            // Escape then closes the main window, whose save at close must keep what the Options
            // dialog wrote.
            main.SendCommand(ID_TOOLS_OPTIONS);
            QTest::keyClick(main.GetSafeHwnd(), Qt::Key_Escape);
        } else if (auto* o = dynamic_cast<COptionsDlg*>(&d)) {
            Click(*o, IDC_CHECK_USEPREFIX);
            Item(*o, IDC_EDIT_PREFIX)->SetWindowText("thumb_");
            o->PressButton(IDOK);
        }
    });
    main.DoModal();
    std::string ini = Ini();
    // A search, not an exact compare, since the main window writes its own sections at close too.
    EXPECT_NE(ini.find(Controls(0, "thumb_", 1, "", 0)), std::string::npos) << ini;
    EXPECT_NE(ini.find("[MainWindow]\r\n"), std::string::npos);
}

// The page under the "Resample" tab shows its own background right up to
// the band, with nothing of the dialog's grey hanging below the tab.
TEST_F(OptionsDialog, NothingGreyHangsBelowTheTabIntoThePage)
{
    m_dir.Write("moravel.ini", kMainIni);
    Run([](COptionsDlg& d) {
        QWidget* dialog = d.GetSafeHwnd();
        QImage shot = dialog->grab().toImage();
        // If MORAVEL_DUMP_OPTIONS holds a file path, the grabbed image is saved there to be looked
        // at.
        if (const char* dump = getenv("MORAVEL_DUMP_OPTIONS"))
            shot.save(dump);
        CRect item;
        ASSERT_TRUE(d.TabCtrl().GetItemRect(0, item));
        QWidget* page = d.FilesPage().GetSafeHwnd();
        QWidget* group = Item(d, IDC_FILES_GROUP)->GetSafeHwnd();
        // The tab and the page are mapped into the dialog's coordinates, so both index the same
        // image as `shot`.
        QPoint tabAt = d.TabCtrl().GetSafeHwnd()->mapTo(dialog, QPoint(item.left, item.top));
        QPoint pageAt = page->mapTo(dialog, QPoint(0, 0));
        int groupTop = group->mapTo(dialog, QPoint(0, 0)).y();
        ASSERT_GT(groupTop, pageAt.y());
        // The page's background, right of the tab; then every pixel under
        // the tab between the page's top and the group box.
        QRgb background = shot.pixel(pageAt.x() + page->width() - 6, pageAt.y() + 2);
        // Counts differing pixels in every row from the page's top down to the group box, two
        // pixels in from each side of the first tab.
        int off = 0;
        for (int y = pageAt.y(); y < groupTop; ++y)
            for (int x = tabAt.x() + 2; x < tabAt.x() + item.Width() - 2; ++x)
                off += shot.pixel(x, y) != background;
        // The total in the message is the rows scanned times the tab width less the four inset
        // pixels.
        EXPECT_EQ(off, 0) << "pixels under the tab unlike the page, of " << (groupTop - pageAt.y()) * (item.Width() - 4);
        d.PressButton(IDCANCEL);
    });
}

} // namespace
