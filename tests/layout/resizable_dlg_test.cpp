/*
 * Drives a resizable dialog through a modal hook to check its layout, its sizing grip and the
 * window rectangle it keeps in the profile. EditDlg registers a one-edit dialog template on first
 * use and, in OnInitDialog, builds a vertical pane holding that edit at a minimum of 300 x 100.
 * Resizable::Run installs a hook that runs a check inside DoModal and then cancels the dialog, so
 * each check sees a live, laid-out window. Profile tests write the rectangle before the dialog
 * opens and read it back after the dialog object is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "layout/ResizableDlg.h"
#include "platform/window/profile.h"
#include "platform/window/seams.h"

using namespace plat;

namespace {

constexpr int kTemplate = 9101;
constexpr int kEdit = 10;

// One edit box that fills the window, at least 300 x 100 pixels.
class EditDlg : public CResizableDlg {
public:
    EditDlg(const char* section, bool grip) : CResizableDlg(kTemplate, nullptr, section, grip)
    {
        // The template is registered once per process, and later dialogs reuse it.
        if (!FindDialog(kTemplate)) {
            DialogTemplate t;
            t.id = kTemplate;
            t.caption = "Resizable";
            t.cx = 200;
            t.cy = 100;
            t.style = DS_CAPTION | DS_SYSMENU | DS_THICKFRAME | DS_VISIBLE;
            t.controls = {{kEdit, ControlKind::Edit, "", 0, 0, 100, 20, 0}};
            RegisterDialog(t);
        }
    }
    bool OnInitDialog() override
    {
        CResizableDlg::OnInitDialog();
        auto root = std::make_unique<CLayoutPane>(this, LAY_VERTICAL, 5, 0);
        root->AddItem(kEdit, 0, 0, 0, 300, 100);
        SetRoot(std::move(root));
        ApplyLayout();
        return true;
    }
    QRect Edit() { return GetDlgItem(kEdit)->GetSafeHwnd()->geometry(); }
};

class Resizable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QStandardPaths::setTestModeEnabled(true); }
    // Clears the hook, whose lambda refers to a dialog from the finished test.
    void TearDown() override { SetModalHook({}); }
    void Run(EditDlg& dlg, const std::function<void(EditDlg&)>& check)
    {
        SetModalHook([&](CDialog& d) {
            check(dlg);
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
};

TEST_F(Resizable, SmallerThanTheLayoutIsCorrectedAndTheGripKeepsItsCorner)
{
    EditDlg dlg(nullptr, true);
    Run(dlg, [](EditDlg& d) {
        d.MoveWindow(0, 0, 50, 50);
        d.ApplyLayout();
        CRect w;
        d.GetWindowRect(w);
        // A 50 x 50 request is pushed back up to the minimum tracking size, not left below it.
        EXPECT_EQ(w.Width(), d.MinTrackSize().cx);
        EXPECT_EQ(w.Height(), d.MinTrackSize().cy);
        EXPECT_EQ(d.Edit().width(), 300);
        EXPECT_EQ(d.Edit().height(), 100);
        d.MoveWindow(0, 0, 640, 480);
        QRect grip = d.Grip()->GetSafeHwnd()->geometry();
        EXPECT_EQ(grip.bottomRight(), d.ClientWidget()->rect().bottomRight());
        // The control, inset by the margin, ends at the top edge of the grip.
        EXPECT_EQ(d.Edit().bottom() + 1, grip.top());
        // QRect::right() is left + width - 1, hence the + 1; with a 640-wide client the edit ends
        // at x = 634, five pixels from the edge.
        EXPECT_EQ(d.Edit().right() + 1, d.ClientWidget()->width() - 5);
    });
}

TEST_F(Resizable, MinimisedSizeChangesLayNothingOut)
{
    EditDlg dlg(nullptr, false);
    Run(dlg, [](EditDlg& d) {
        // Wider margins, which the next layout would show.
        d.SetMargins(20, 20);
        // Taken before minimising, while the margins set above have not yet been laid out.
        const QRect before = d.Edit();
        d.ShowWindow(SW_MINIMIZE);
        QApplication::processEvents();
        EXPECT_EQ(d.Edit(), before);
        // Built with grip set to false, the dialog has no grip window at all.
        EXPECT_EQ(d.Grip(), nullptr);
        // Restored, the window is laid out again.
        d.ShowWindow(SW_RESTORE);
        QApplication::processEvents();
        EXPECT_EQ(d.Edit().left(), 20);
        EXPECT_EQ(d.Edit().top(), 20);
    });
}

TEST_F(Resizable, SectionKeepsTheRectangleInTheProfile)
{
    const char* section = "ResizableTest";
    WriteProfileInt(section, "PosX", 11);
    WriteProfileInt(section, "PosY", 12);
    WriteProfileInt(section, "SizeX", 500);
    WriteProfileInt(section, "SizeY", 300);
    {
        EditDlg dlg(section, true);
        Run(dlg, [](EditDlg& d) {
            CRect w;
            d.GetWindowRect(w);
            // CRect takes left, top, right, bottom: 11 + 500 = 511 and 12 + 300 = 312.
            EXPECT_EQ(w, CRect(11, 12, 511, 312));
            d.MoveWindow(20, 30, 600, 400);
            d.GetWindowRect(w);
            // A move to 20, 30 at 600 x 400 gives a right edge of 620 and a bottom of 430.
            EXPECT_EQ(w, CRect(20, 30, 620, 430));
        });
    }
    // The profile is written when the dialog closes, so it is read after the scope ends.
    EXPECT_EQ(GetProfileInt(section, "PosX", -1), 20);
    EXPECT_EQ(GetProfileInt(section, "SizeY", -1), 400);

    // Closed while minimised: the saved rectangle stays.
    {
        EditDlg dlg(section, true);
        Run(dlg, [](EditDlg& d) {
            d.ShowWindow(SW_MINIMIZE);
            QApplication::processEvents();
        });
    }
    // Still 20 from the first dialog, not a minimised position.
    EXPECT_EQ(GetProfileInt(section, "PosX", -1), 20);

    // No section: the profile is neither read nor written.
    {
        EditDlg dlg(nullptr, true);
        Run(dlg, [](EditDlg& d) { d.MoveWindow(70, 80, 700, 500); });
    }
    // The unnamed dialog moved to 70, 80 but left this section at 20.
    EXPECT_EQ(GetProfileInt(section, "PosX", -1), 20);
    EXPECT_EQ(GetProfileInt("", "PosX", -1), -1);
}

} // namespace
