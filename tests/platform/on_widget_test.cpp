// The one way a wrapper reaches its widget: on the UI thread, with a widget
// of the kind asked for, else the wrapper's answer for "no such window".
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <memory>
#include <utility>

#include "platform/window/on_widget_p.h"
#include "platform/window/tabctrl.h"
#include "platform/window/threads.h"
#include "platform/window/treectrl.h"
#include "platform/window/wnd.h"

using namespace plat;

namespace {

struct Seen {
    int maxLength = 0;
    bool ranOnUiThread = false;
    int asProgressBar = 0;
    bool progressBarRan = false;
};

} // namespace

TEST(OnWidget, AWorkerReachesTheWidgetOnTheUiThreadOnlyAsItsOwnKind)
{
    auto edit = std::make_unique<QLineEdit>();
    edit->setMaxLength(12);
    CWnd wnd;
    wnd.Attach(edit.get(), nullptr);

    Seen seen;
    std::pair<CWnd*, Seen*> args{&wnd, &seen};
    auto worker = BeginThread(
        [](void* p) -> unsigned {
            auto [w, s] = *static_cast<std::pair<CWnd*, Seen*>*>(p);
            s->maxLength = OnWidget<QLineEdit>(w, -1, [s](QLineEdit& e) {
                s->ranOnUiThread = IsUiThread();
                return e.maxLength();
            });
            s->asProgressBar = OnWidget<QProgressBar>(w, -1, [s](QProgressBar& b) {
                s->progressBarRan = true;
                return b.value();
            });
            OnWidget<QLineEdit>(w, [](QLineEdit& e) { e.setText("typed"); });
            return 0;
        },
        &args);
    worker->Join();   // serves the worker's calls meanwhile
    EXPECT_EQ(seen.maxLength, 12);
    EXPECT_TRUE(seen.ranOnUiThread);
    EXPECT_EQ(seen.asProgressBar, -1);
    EXPECT_FALSE(seen.progressBarRan);
    EXPECT_EQ(edit->text(), QString("typed"));

    // The dialog that owned the widget destroyed it: the wrapper sees none.
    edit.reset();
    bool ran = false;
    EXPECT_EQ(OnWidget<QLineEdit>(&wnd, -1,
                                  [&](QLineEdit&) {
                                      ran = true;
                                      return 0;
                                  }),
              -1);
    EXPECT_FALSE(ran);
}

// A wrapper whose window is gone (its dialog closed) does nothing and finds
// nothing, whatever control it stands for.
TEST(OnWidget, WrappersWithoutAWindowAnswerNothing)
{
    CListCtrl list;
    EXPECT_EQ(list.InsertItem(0, "row"), -1);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetSelectionMark(), -1);
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.DeleteItems({0}), 0);

    CStatusBarCtrl bar;
    EXPECT_FALSE(bar.SetText("text", 0));
    EXPECT_EQ(bar.GetText(0), "");

    CTabCtrl tabs;
    EXPECT_EQ(tabs.InsertItem(0, "tab"), -1);
    EXPECT_EQ(tabs.GetCurSel(), -1);

    CTreeCtrl tree;
    EXPECT_EQ(tree.InsertItem("item"), nullptr);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    EXPECT_EQ(tree.GetCount(), 0u);

    CProgressCtrl progress;
    EXPECT_EQ(progress.StepIt(), 0);
    CButton button;
    EXPECT_EQ(button.GetCheck(), 0);

    CWnd wnd;
    EXPECT_FALSE(wnd.IsWindowVisible());
    EXPECT_EQ(wnd.GetWindowText(), "");
    CRect rect(1, 2, 3, 4);
    wnd.GetWindowRect(rect);
    EXPECT_EQ(rect, CRect());
}
