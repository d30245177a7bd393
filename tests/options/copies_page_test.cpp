// The Options dialog's Copies page: the second tab, filled from section
// Copies (today's copies where it is missing), written on OK only where its
// values changed, a quality that is not one refused, the writers listed from
// the kit's format table, and every control reachable by Tab and named for
// screen readers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "imagekit/FormatInfo.h"
#include "options/OptionsDlg.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

// Sections other than Copies; tests compare the file byte for byte against this text, so CRLF
// endings and key order matter.
const std::string kIni =
    "[Path]\r\nStartupPath=C:\\\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n"
    "\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=small_\r\nCheckBoxUsePrefix=1\r\n"
    "EditSpecialDir=\r\nPromptWhenOverwriting=0\r\n";

class CopiesPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the temporary directory current, where moravel.ini is written and read back.
        m_dir.MakeCurrent();
        // Records every message box text and answers OK, so no test blocks on a box and each can
        // check what was shown.
        SetMessageBoxHook([this](const MessageBoxRequest& r) {
            m_messages.push_back(r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
    }
    int Run(const std::function<void(COptionsDlg&)>& drive)
    {
        COptionsDlg dlg;
        // Only the options dialog is driven, and any other modal dialog is cancelled at once. The
        // hook runs inside DoModal, which returns the code the driver ends with.
        SetModalHook([&](CDialog& d) {
            if (&d == &dlg)
                drive(dlg);
            else
                d.EndDialog(IDCANCEL);
        });
        return dlg.DoModal();
    }
    static CWnd* Item(COptionsDlg& d, int id) { return d.CopiesPage().GetDlgItem(id); }
    static CComboBox& SaveAs(COptionsDlg& d) { return d.CopiesPage().SaveAsList(); }
    // Returns the page's button state, 1 for checked and 0 for unchecked.
    static int Checked(COptionsDlg& d, int id) { return d.CopiesPage().IsDlgButtonChecked(id); }
    // Chooses a list entry as the user does, with the keyboard.
    static void Choose(COptionsDlg& d, const std::string& text)
    {
        auto* combo = static_cast<QComboBox*>(Item(d, IDC_COMBO_SAVEAS)->GetSafeHwnd());
        const int index = combo->findText(QString::fromStdString(text));
        // An ASSERT inside this void helper returns from the helper only, not from the calling
        // test.
        ASSERT_GE(index, 0) << text;
        combo->setFocus();
        // Home goes to entry 0, then one Down per step reaches the entry, as a keyboard user
        // would.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), index);
    }

    TempDir m_dir;
    std::vector<std::string> m_messages;
};

TEST_F(CopiesPage, WithoutTheSectionTheCopiesAreTodaysAndOkAddsNothing)
{
    m_dir.Write("moravel.ini", kIni);
    EXPECT_EQ(Run([](COptionsDlg& d) {
        // The second tab, hidden until chosen.
        ASSERT_EQ(d.TabCtrl().GetItemCount(), 2);
        EXPECT_EQ(d.TabCtrl().GetItemText(1), "Copies");
        EXPECT_FALSE(d.CopiesPage().IsWindowVisible());
        ASSERT_TRUE(d.TabCtrl().SelectPage(1));
        EXPECT_TRUE(d.CopiesPage().IsWindowVisible());
        EXPECT_FALSE(d.FilesPage().IsWindowVisible());
        EXPECT_EQ(SaveAs(d).GetCurSel(), 0);
        EXPECT_EQ(SaveAs(d).GetLBText(0), "The original's format");
        EXPECT_EQ(Item(d, IDC_EDIT_QUALITY)->GetWindowText(), "75");
        EXPECT_TRUE(Item(d, IDC_EDIT_QUALITY)->IsWindowEnabled());
        EXPECT_EQ(Checked(d, IDC_CHECK_NEVERENLARGE), 0);
        EXPECT_EQ(Checked(d, IDC_CHECK_KEEPDATE), 0);
        // With no Copies section, the first radio of the metadata group is the default.
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_KEEP), 1);
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_LOCATION), 0);
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_NONE), 0);
        d.PressButton(IDOK);
    }), IDOK);
    // OK with nothing changed leaves the file byte for byte as it was: no Copies section is added.
    EXPECT_EQ(m_dir.Read("moravel.ini"), kIni);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CopiesPage, StoredValuesFillThePageAndChangesAreWrittenOnOk)
{
    // Metadata=1 stands for the second radio, the location choice.
    m_dir.Write("moravel.ini", kIni + "\r\n[Copies]\r\nSaveAs=webp\r\nQuality=60\r\nNeverEnlarge=1\r\nKeepDate=1\r\nMetadata=1\r\n");
    EXPECT_EQ(Run([](COptionsDlg& d) {
        d.TabCtrl().SelectPage(1);
        EXPECT_EQ(SaveAs(d).GetLBText(SaveAs(d).GetCurSel()), "WebP (.webp)");
        EXPECT_EQ(Item(d, IDC_EDIT_QUALITY)->GetWindowText(), "60");
        EXPECT_EQ(Checked(d, IDC_CHECK_NEVERENLARGE), 1);
        EXPECT_EQ(Checked(d, IDC_CHECK_KEEPDATE), 1);
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_LOCATION), 1);
        // JPEG at 85, the date no longer kept, nothing of the metadata.
        Choose(d, "JPEG (.jpg)");
        Item(d, IDC_EDIT_QUALITY)->SetWindowText("85");
        // Pressing a checked check box clears it, so KeepDate goes from 1 to 0.
        d.CopiesPage().PressButton(IDC_CHECK_KEEPDATE);
        d.CopiesPage().PressButton(IDC_RADIO_METADATA_NONE);
        d.PressButton(IDOK);
    }), IDOK);
    // The section is rewritten with SaveAs taken from the first extension, and the third radio is
    // stored as Metadata=2.
    EXPECT_EQ(m_dir.Read("moravel.ini"),
              kIni + "\r\n[Copies]\r\nSaveAs=jpg\r\nQuality=85\r\nNeverEnlarge=1\r\nKeepDate=0\r\nMetadata=2\r\n");
}

TEST_F(CopiesPage, TheListHoldsEveryWriterAndLosslessOnesHaveNoQuality)
{
    m_dir.Write("moravel.ini", kIni);
    Run([](COptionsDlg& d) {
        d.TabCtrl().SelectPage(1);
        std::vector<std::string> expected = {"The original's format"};
        // Every writable format in the kit's table, in table order, named as "name (.first
        // extension)". A JPEG entry named "JPEG" with first extension "jpg" gives "JPEG (.jpg)".
        for (const FormatInfo& f : ImageFormats())
            if (f.canWrite)
                expected.push_back(std::string(f.name) + " (." + f.extensions[0] + ")");
        std::vector<std::string> listed;
        for (int i = 0; i < SaveAs(d).GetCount(); ++i)
            listed.push_back(SaveAs(d).GetLBText(i));
        EXPECT_EQ(listed, expected);
        // Lossless writers disable the quality box.
        for (const char* name : {"PNG (.png)", "WBMP (.wbmp)"}) {
            Choose(d, name);
            EXPECT_FALSE(Item(d, IDC_EDIT_QUALITY)->IsWindowEnabled()) << name;
        }
        // The original's format keeps the box enabled, since that format may take a quality.
        for (const char* name : {"AVIF (.avif)", "JPEG XL (.jxl)", "The original's format"}) {
            Choose(d, name);
            EXPECT_TRUE(Item(d, IDC_EDIT_QUALITY)->IsWindowEnabled()) << name;
        }
        d.PressButton(IDCANCEL);
    });
}

TEST_F(CopiesPage, AQualityThatIsNotOneKeepsTheDialogOpenOnThePage)
{
    m_dir.Write("moravel.ini", kIni);
    // Each value is outside 1 to 100 or is not wholly a number: zero, over the top, letters,
    // empty, and trailing text.
    for (const char* typed : {"0", "101", "abc", "", "7x"}) {
        SCOPED_TRACE(typed);
        m_messages.clear();
        bool stayed = false;
        Run([&](COptionsDlg& d) {
            Item(d, IDC_EDIT_QUALITY)->SetWindowText(typed);
            d.PressButton(IDOK);
            // Read before cancelling: OK must have left the modal loop running with the window
            // shown.
            stayed = d.IsModalRunning() && d.IsWindowVisible();
            // The page is shown with the box, for typing again.
            EXPECT_TRUE(d.CopiesPage().IsWindowVisible());
            d.PressButton(IDCANCEL);
        });
        EXPECT_TRUE(stayed);
        // Exactly one message per refused OK, so the list is cleared at the start of each pass.
        EXPECT_EQ(m_messages, std::vector<std::string>{COptionsDlg::kBadQualityMessage});
        // Nothing is written on a refused OK or on the Cancel that follows.
        EXPECT_EQ(m_dir.Read("moravel.ini"), kIni);
    }
}

TEST_F(CopiesPage, EveryControlIsReachedByTabAndNamedForScreenReaders)
{
    m_dir.Write("moravel.ini", kIni);
    Run([](COptionsDlg& d) {
        // Ctrl+Tab from inside the Files page brings the Copies page, and
        // again the Files page.
        QWidget* prefix = d.FilesPage().GetDlgItem(IDC_CHECK_USEPREFIX)->GetSafeHwnd();
        d.GetSafeHwnd()->activateWindow();
        // Keyboard focus only lands in the active window, so the steps below would not reach any
        // widget before it is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.GetSafeHwnd()));
        prefix->setFocus(Qt::TabFocusReason);
        QTest::keyClick(prefix, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(d.TabCtrl().GetCurSel(), 1);
        EXPECT_TRUE(d.CopiesPage().IsWindowVisible());
        // Falls back to the dialog itself if focus left no widget after the page switch.
        QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : d.GetSafeHwnd();
        // Ctrl+PageUp goes back one tab, here from Copies to Files.
        QTest::keyClick(focused, Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(d.TabCtrl().GetCurSel(), 0);
        d.TabCtrl().SelectPage(1);
        QApplication::processEvents();
        struct Named {
            int id;
            const char* name;
        } named[] = {
            {IDC_COMBO_SAVEAS, "Save copies as:"},
            {IDC_EDIT_QUALITY, "Quality (1 to 100):"},
        };
        for (const Named& n : named)
            EXPECT_EQ(Item(d, n.id)->GetSafeHwnd()->accessibleName().toStdString(), n.name);
        // Tab from the list goes through every control of the page in turn.
        QWidget* combo = Item(d, IDC_COMBO_SAVEAS)->GetSafeHwnd();
        combo->setFocus(Qt::TabFocusReason);
        std::vector<int> reached;
        // Twelve presses reach more than the five controls checked below, so a wrap-around cannot
        // hide a missed control. A press with no focused widget is sent to the list.
        for (int i = 0; i < 12; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (f)
                reached.push_back(f->property("ctrlId").toInt());
            QTest::keyClick(f ? f : combo, Qt::Key_Tab);
        }
        // Only the first radio is listed, since the group is entered by Tab as one stop.
        for (int id : {IDC_COMBO_SAVEAS, IDC_EDIT_QUALITY, IDC_CHECK_NEVERENLARGE, IDC_CHECK_KEEPDATE,
                       IDC_RADIO_METADATA_KEEP})
            EXPECT_NE(std::find(reached.begin(), reached.end(), id), reached.end()) << id;
        // The radio buttons are one group: the arrow keys move the choice.
        QWidget* keep = Item(d, IDC_RADIO_METADATA_KEEP)->GetSafeHwnd();
        keep->setFocus(Qt::TabFocusReason);
        // Down moves focus within the group, and Space then checks the radio that has focus.
        QTest::keyClick(keep, Qt::Key_Down);
        QWidget* next = QApplication::focusWidget();
        ASSERT_NE(next, nullptr);
        QTest::keyClick(next, Qt::Key_Space);
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_LOCATION), 1);
        EXPECT_EQ(Checked(d, IDC_RADIO_METADATA_KEEP), 0);
        d.PressButton(IDCANCEL);
    });
}

} // namespace
