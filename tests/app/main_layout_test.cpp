/*
 * Checks where the main window puts its lists, buttons, preview frame, status bar and size grip at
 * different window sizes and window states. Run writes a settings file asking for the wanted size
 * into a temporary working folder, then opens the dialog modally. A modal hook runs the check
 * inside the modal loop and then ends the dialog. Geometry reads one control's widget rectangle by
 * its id. All takes a snapshot of the six tracked controls as a map, so that states before and
 * after a change can be compared whole.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <functional>

#include "app/MoravelDlg.h"
#include "platform/window/seams.h"
#include "res/resource.h"
#include "support/temp_dir.h"

using namespace plat;
using testsupport::TempDir;

namespace {

// Runs the main window at a given size and hands it to a check.
class MainLayout : public ::testing::Test {
protected:
    // The settings file that Run writes is named relative to the working folder, so the temporary
    // folder must be current before any dialog starts.
    void SetUp() override { m_dir.MakeCurrent(); }
    // Clearing the hook keeps a lambda that refers to a destroyed dialog and check from being
    // called after the test.
    void TearDown() override { SetModalHook({}); }

    void Run(int width, int height, const std::function<void(CMoravelDlg&)>& check)
    {
        // The file gives a startup path and a rectangle at (0, 0) with the requested size, and no
        // InitialState. Its lines end in CRLF, because the start-up tests show that LF-only lines
        // fail to read.
        m_dir.Write("moravel.ini", "[Path]\r\nStartupPath=C:\\\r\n[MainWindow]\r\nLeftCoordinate=0\r\n"
                                   "TopCoordinate=0\r\nWidth=" + std::to_string(width) +
                                       "\r\nHeight=" + std::to_string(height) + "\r\n");
        CMoravelDlg dlg;
        // The hook fires for every modal dialog. Only the main dialog gets the check, but every
        // dialog is ended with IDCANCEL so that DoModal returns.
        SetModalHook([&](CDialog& d) {
            if (&d == &dlg)
                check(dlg);
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }

    // The rectangle is the widget's geometry, so it is relative to its parent, and right() and
    // bottom() are the last pixel covered.
    static QRect Geometry(CMoravelDlg& d, int id) { return d.GetDlgItem(id)->GetSafeHwnd()->geometry(); }

    static std::map<int, QRect> All(CMoravelDlg& d)
    {
        std::map<int, QRect> g;
        for (int id : {IDC_LIST_BROWSER, IDC_LIST_PICTURES, IDC_BUTTON_ADD, IDC_BUTTON_DEL, IDC_PREVIEW, IDC_STATUSBAR})
            g[id] = Geometry(d, id);
        return g;
    }

    TempDir m_dir;
};

TEST_F(MainLayout, TooSmallAWindowGrowsToTheMinimumWithBothListsAt200)
{
    // 50 x 40 is below the minimum, so the window must be grown to MinTrackSize, with each list at
    // its 200-pixel floor.
    Run(50, 40, [](CMoravelDlg& d) {
        CRect w;
        d.GetWindowRect(w);
        EXPECT_EQ(w.Width(), d.MinTrackSize().cx);
        EXPECT_EQ(w.Height(), d.MinTrackSize().cy);
        EXPECT_EQ(Geometry(d, IDC_LIST_BROWSER).width(), 200);
        EXPECT_EQ(Geometry(d, IDC_LIST_PICTURES).width(), 200);
        // The frame cannot be dragged below that either.
        QSize min = d.GetSafeHwnd()->minimumSize();
        // A minimum size equal to the current size shows that the frame's minimum was set to the
        // same track size.
        EXPECT_EQ(min.width(), d.GetSafeHwnd()->width());
        EXPECT_EQ(min.height(), d.GetSafeHwnd()->height());
        // Nothing overlaps the status bar.
        int statusTop = Geometry(d, IDC_STATUSBAR).top();
        // bottom() is the last row a control covers, so bottom < statusTop means that no row is
        // shared with the status bar.
        for (int id : {IDC_LIST_BROWSER, IDC_LIST_PICTURES, IDC_PREVIEW, IDC_BUTTON_DEL})
            EXPECT_LT(Geometry(d, id).bottom(), statusTop) << id;
    });
}

TEST_F(MainLayout, WideningBy100GivesTheBrowserList35)
{
    Run(900, 600, [](CMoravelDlg& d) {
        auto before = All(d);
        ASSERT_GT(before[IDC_LIST_BROWSER].width(), 200);
        CRect w;
        d.GetWindowRect(w);
        // After 100 pixels more width the browser list should gain about 35, allowing one pixel
        // either way for truncation. The picture column gets the rest, the buttons keep their
        // size, and the status bar takes all 100.
        d.MoveWindow(w.left, w.top, w.Width() + 100, w.Height());
        auto after = All(d);
        int grown = after[IDC_LIST_BROWSER].width() - before[IDC_LIST_BROWSER].width();
        EXPECT_GE(grown, 34);
        EXPECT_LE(grown, 36);
        EXPECT_EQ(after[IDC_LIST_PICTURES].width() - before[IDC_LIST_PICTURES].width(), 100 - grown);
        EXPECT_EQ(after[IDC_BUTTON_ADD].size(), before[IDC_BUTTON_ADD].size());
        EXPECT_EQ(after[IDC_STATUSBAR].width() - before[IDC_STATUSBAR].width(), 100);
    });
}

TEST_F(MainLayout, PanesFollowTheirShares)
{
    Run(900, 600, [](CMoravelDlg& d) {
        auto g = All(d);
        QRect client = d.ClientWidget()->rect();
        // 5-pixel margins; the browser list takes 35 % of the inner width less the gap.
        EXPECT_EQ(g[IDC_LIST_BROWSER].left(), 5);
        EXPECT_EQ(g[IDC_LIST_BROWSER].top(), 5);
        // Inner width is the client width less two 5-pixel margins and the 5-pixel column gap. For
        // example, a client 884 wide gives (884 - 15) * 35 / 100 = 304.
        EXPECT_EQ(g[IDC_LIST_BROWSER].width(), (client.width() - 10 - 5) * 35 / 100);
        // The status bar runs along the bottom over the inner width.
        EXPECT_EQ(g[IDC_STATUSBAR].left(), 5);
        EXPECT_EQ(g[IDC_STATUSBAR].width(), client.width() - 10);
        // The buttons stand one over the other, 5 pixels apart, at the left of their column.
        EXPECT_EQ(g[IDC_BUTTON_DEL].top(), g[IDC_BUTTON_ADD].bottom() + 1 + 5);
        EXPECT_EQ(g[IDC_BUTTON_ADD].left(), g[IDC_LIST_BROWSER].right() + 1 + 5);
        // Centred beside the picture list (the lower spacer takes the odd pixel).
        int above = g[IDC_BUTTON_ADD].top() - g[IDC_LIST_PICTURES].top();
        int below = g[IDC_LIST_PICTURES].bottom() - g[IDC_BUTTON_DEL].bottom();
        // Spacers above and below the button pair may differ by the single odd pixel.
        EXPECT_LE(std::abs(above - below), 1);
        // The preview frame sits under the picture list and ends with the browser list.
        EXPECT_EQ(g[IDC_PREVIEW].bottom(), g[IDC_LIST_BROWSER].bottom());
        EXPECT_EQ(g[IDC_PREVIEW].top(), g[IDC_LIST_PICTURES].bottom() + 1 + 5);
    });
}

TEST_F(MainLayout, GripStaysInTheCornerUnderTheLowestControl)
{
    Run(900, 600, [](CMoravelDlg& d) {
        // Each pass adds to the size left by the previous one, and 37 tries an odd amount.
        for (int extra : {0, 37, 150}) {
            CRect w;
            d.GetWindowRect(w);
            d.MoveWindow(w.left, w.top, w.Width() + extra, w.Height() + extra);
            QWidget* grip = d.Grip()->GetSafeHwnd();
            QRect client = d.ClientWidget()->rect();
            EXPECT_EQ(grip->geometry().bottomRight(), client.bottomRight()) << extra;
            // The grip starts on the row just below the status bar.
            EXPECT_EQ(Geometry(d, IDC_STATUSBAR).bottom() + 1, grip->geometry().top()) << extra;
        }
    });
}

TEST_F(MainLayout, MaximiseStretchesAndRestoreGivesTheSameLayout)
{
    Run(500, 380, [](CMoravelDlg& d) {
        auto normal = All(d);
        d.ShowWindow(SW_SHOWMAXIMIZED);
        // Processing events lets the state change and its relayout run before the geometry is
        // read.
        QApplication::processEvents();
        ASSERT_TRUE(d.IsZoomed());
        auto maxed = All(d);
        QSize screen = QApplication::primaryScreen()->availableGeometry().size();
        // The growth checks run only when the screen is larger than the 500 x 380 normal window,
        // since a maximised window on a smaller screen need not be bigger.
        if (screen.width() > 600 && screen.height() > 500) {
            EXPECT_GT(maxed[IDC_LIST_BROWSER].height(), normal[IDC_LIST_BROWSER].height());
            EXPECT_GT(maxed[IDC_LIST_PICTURES].width(), normal[IDC_LIST_PICTURES].width());
            EXPECT_GT(maxed[IDC_PREVIEW].width(), normal[IDC_PREVIEW].width());
            EXPECT_GT(maxed[IDC_PREVIEW].height(), normal[IDC_PREVIEW].height());
        }
        EXPECT_EQ(maxed[IDC_BUTTON_ADD].size(), normal[IDC_BUTTON_ADD].size());
        EXPECT_EQ(maxed[IDC_BUTTON_DEL].size(), normal[IDC_BUTTON_DEL].size());
        d.ShowWindow(SW_RESTORE);
        QApplication::processEvents();
        // Restoring must give back exactly the geometry of every tracked control.
        EXPECT_EQ(All(d), normal);
    });
}

TEST_F(MainLayout, MinimisingMovesNothing)
{
    Run(800, 500, [](CMoravelDlg& d) {
        auto before = All(d);
        d.ShowWindow(SW_MINIMIZE);
        QApplication::processEvents();
        // Controls keep their geometry both while the window is iconic and after it is restored.
        ASSERT_TRUE(d.IsIconic());
        EXPECT_EQ(All(d), before);
        d.ShowWindow(SW_RESTORE);
        QApplication::processEvents();
        EXPECT_EQ(All(d), before);
    });
}

} // namespace
