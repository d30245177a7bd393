// Keyboard use of the dialogs: where the focus is when each opens, and what
// Enter and Escape do right after opening, with the focus moved to each push
// button, and after typing into an edit box; the Options dialog's settings
// file afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AboutDlg.h"
#include "dirpicker/DirPickerDlg.h"
#include "platform/files/files.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "options/OptionsDlg.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

const std::string kIni =
    "[Path]\r\nStartupPath=C:\\\r\n\r\n"
    "[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=30\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n"
    "\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=old_\r\nCheckBoxUsePrefix=1\r\n"
    "EditSpecialDir=\r\nPromptWhenOverwriting=0\r\n";

enum class Dlg { About, Options, Picker };

// What happens inside the dialog before the key: nothing, the focus moved
// to a push button, or a text typed into an edit box.
struct Case {
    const char* name;
    Dlg dialog;
    int focusButton;      // 0: leave the first focus where it is
    const char* typed;    // typed into the prefix box first, or null
    Qt::Key key;
    int result;           // the id DoModal returns
    bool saved;           // Options: the settings file was written
};

const Case kCases[] = {
    {"about-enter", Dlg::About, 0, nullptr, Qt::Key_Return, IDOK, false},
    {"about-escape", Dlg::About, 0, nullptr, Qt::Key_Escape, IDCANCEL, false},
    {"about-ok-enter", Dlg::About, IDOK, nullptr, Qt::Key_Return, IDOK, false},
    {"options-enter", Dlg::Options, 0, nullptr, Qt::Key_Return, IDOK, true},
    {"options-escape", Dlg::Options, 0, nullptr, Qt::Key_Escape, IDCANCEL, false},
    {"options-ok-enter", Dlg::Options, IDOK, nullptr, Qt::Key_Return, IDOK, true},
    {"options-cancel-enter", Dlg::Options, IDCANCEL, nullptr, Qt::Key_Return, IDCANCEL, false},
    {"options-cancel-escape", Dlg::Options, IDCANCEL, nullptr, Qt::Key_Escape, IDCANCEL, false},
    {"options-ok-escape", Dlg::Options, IDOK, nullptr, Qt::Key_Escape, IDCANCEL, false},
    {"options-typed-enter", Dlg::Options, 0, "new_", Qt::Key_Return, IDOK, true},
    {"options-typed-escape", Dlg::Options, 0, "new_", Qt::Key_Escape, IDCANCEL, false},
    {"picker-enter", Dlg::Picker, 0, nullptr, Qt::Key_Return, IDOK, false},
    {"picker-escape", Dlg::Picker, 0, nullptr, Qt::Key_Escape, IDCANCEL, false},
    {"picker-ok-enter", Dlg::Picker, IDOK, nullptr, Qt::Key_Return, IDOK, false},
    {"picker-cancel-enter", Dlg::Picker, IDCANCEL, nullptr, Qt::Key_Return, IDCANCEL, false},
};

class DialogKeys : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        m_dir.MakeCurrent();
        m_dir.Write("moravel.ini", kIni);
        SetMessageBoxHook([](const MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
    }

    std::unique_ptr<CDialog> Make(Dlg which)
    {
        switch (which) {
        case Dlg::About: return std::make_unique<CAboutDlg>();
        case Dlg::Options: return std::make_unique<COptionsDlg>();
        case Dlg::Picker: {
            auto p = std::make_unique<CDirPickerDlg>();
            p->SetPath("C:\\");
            return p;
        }
        }
        return nullptr;
    }

    TempDir m_dir;
};

// The control that has the focus inside the dialog's window.
QWidget* Focused(CDialog& d) { return d.GetSafeHwnd()->focusWidget(); }

TEST_P(DialogKeys, EnterAndEscapeActAsTheDialogManagerDoes)
{
    const Case& c = GetParam();
    std::unique_ptr<CDialog> dlg = Make(c.dialog);
    std::string firstFocus;
    bool marked = false, stillOpen = true;
    SetModalHook([&](CDialog& d) {
        if (&d != dlg.get()) {
            d.EndDialog(IDCANCEL);
            return;
        }
        QApplication::processEvents();
        QWidget* f = Focused(d);
        firstFocus = f ? f->metaObject()->className() : "";
        // The focus marker shows from the start, as after a Tab.
        marked = d.GetSafeHwnd()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (c.focusButton)
            d.GetDlgItem(c.focusButton)->SetFocus();
        if (c.typed) {
            auto* options = static_cast<COptionsDlg*>(&d);
            QWidget* edit = options->FilesPage().GetDlgItem(IDC_EDIT_PREFIX)->GetSafeHwnd();
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, c.typed);
        }
        QWidget* target = Focused(d) ? Focused(d) : d.GetSafeHwnd();
        QTest::keyClick(target, c.key);
        stillOpen = d.IsModalRunning() && d.IsWindowVisible();
        if (stillOpen)
            d.EndDialog(-2);
    });
    int result = dlg->DoModal();
    EXPECT_FALSE(stillOpen) << "the key left the dialog open";
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(marked);
    // Right after opening, the focus is never on a push button other than
    // the default one: Enter must act as the default button.
    EXPECT_FALSE(firstFocus.empty());
    if (c.dialog == Dlg::About)
        EXPECT_EQ(firstFocus, "QPushButton");
    if (c.dialog == Dlg::Options)
        EXPECT_NE(firstFocus, "QPushButton");
    if (c.dialog == Dlg::Picker)
        EXPECT_NE(firstFocus.find("Tree"), std::string::npos) << firstFocus;
    if (c.dialog == Dlg::Options) {
        std::string expected = kIni;
        if (c.saved && c.typed)
            expected.replace(expected.find("EditPrefix=old_"), 15, std::string("EditPrefix=") + c.typed);
        EXPECT_EQ(m_dir.Read("moravel.ini"), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

} // namespace
