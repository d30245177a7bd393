// The tabbed page control: page placement, showing and hiding on tab
// changes, the focus each page remembers, the command path from a page to
// the holding dialog, and the order in which pages are destroyed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/seams.h"
#include "platform/window/TabPage.h"
#include "platform/window/TabSheetCtrl.h"

using namespace plat;

namespace {

// Template ids for the host dialog and the page, and the ids of their controls. kPageButton
// appears in both the page's and the host's command tables.
constexpr int kHost = 9101, kPage = 9102;
constexpr int kTab = 1010, kHostEdit = 101;
constexpr int kEditA = 201, kEditB = 202, kPageButton = 203;

void RegisterTemplates()
{
    // Every test's SetUp calls this, so the static flag limits registration to the first call.
    static bool done = false;
    if (done)
        return;
    done = true;
    DialogTemplate host;
    host.id = kHost;
    host.caption = "Host";
    host.cx = 292;
    host.cy = 210;
    host.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    // Besides the tab control, the host has an edit box, which gives the focus somewhere outside
    // the tab control.
    host.controls = {
        {kTab, ControlKind::TabControl, "", 6, 5, 278, 177, 0},
        {kHostEdit, ControlKind::Edit, "", 6, 189, 50, 14, CS_TABSTOP},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 235, 189, 50, 14, CS_TABSTOP},
        {IDOK, ControlKind::DefPushButton, "OK", 176, 189, 50, 14, CS_TABSTOP},
    };
    RegisterDialog(host);
    DialogTemplate page;
    page.id = kPage;
    page.cx = 200;
    page.cy = 80;
    // A child template with no caption, so the page can be placed inside the tab control.
    page.style = DS_CHILD;
    page.controls = {
        {kEditA, ControlKind::Edit, "", 10, 10, 80, 14, CS_TABSTOP},
        {kEditB, ControlKind::Edit, "", 10, 30, 80, 14, CS_TABSTOP},
        {kPageButton, ControlKind::PushButton, "Go", 100, 10, 40, 14, CS_TABSTOP},
    };
    RegisterDialog(page);
}

using Log = std::vector<std::string>;

class TestPage : public CTabPage {
public:
    // `log` and `deleted` may be null; when a flag is given, the destructor sets it, which shows
    // that an owned page was deleted.
    TestPage(Log* log, std::string name, bool* deleted = nullptr)
        : CTabPage(kPage), m_log(log), m_name(std::move(name)), m_deleted(deleted)
    {
    }
    ~TestPage() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    const EventMap* GetEventMap() const override
    {
        // The table chains to CTabPage's, so the base class's entries stay in effect beneath these
        // two.
        static const EventMap map{CTabPage::GetEventMap(),
                                  {
                                      OnCommandEntry(kPageButton, &TestPage::OnGo),
                                      OnDestroyEntry(&TestPage::OnDestroy),
                                  }};
        return &map;
    }
    int gos = 0;

private:
    void OnGo() { ++gos; }
    // Logs "window <name>" when the page's window is destroyed, so the order test can interleave
    // page windows with the control's hooks.
    void OnDestroy()
    {
        if (m_log)
            m_log->push_back("window " + m_name);
    }
    Log* m_log;
    std::string m_name;
    bool* m_deleted;
};

class RecordingTabs : public CTabSheetCtrl {
public:
    Log* log = nullptr;

protected:
    // Each hook logs only when `log` is set. OnDestroyPage logs both the index and the id that was
    // passed to AddPage.
    void OnActivatePage(int index, int) override { Add("activate " + std::to_string(index)); }
    void OnDeactivatePage(int index, int) override { Add("deactivate " + std::to_string(index)); }
    void OnDestroyPage(int index, int id) override { Add("hook " + std::to_string(index) + " id " + std::to_string(id)); }

private:
    void Add(const std::string& s)
    {
        if (log)
            log->push_back(s);
    }
};

class Host : public CDialog {
public:
    Host() : CDialog(kHost) {}
    const EventMap* GetEventMap() const override
    {
        // The host also handles kPageButton, so a command from a page reaches it after the page's
        // own handler.
        static const EventMap map{CDialog::GetEventMap(), {OnCommandEntry(kPageButton, &Host::OnGo)}};
        return &map;
    }
    RecordingTabs tabs;
    int oks = 0, cancels = 0, gos = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kTab, tabs); }
    // OnOK only counts and never closes, so Enter can be tested without ending the modal loop.
    void OnOK() override { ++oks; }
    // Cancel ends the dialog; Run relies on it to close the host after `drive`.
    void OnCancel() override
    {
        ++cancels;
        EndDialog(IDCANCEL);
    }

private:
    void OnGo() { ++gos; }
};

// Geometry is relative to the parent widget, which for a placed page is the tab control.
QRect Geometry(CWnd& w) { return w.GetSafeHwnd()->geometry(); }

// Clicks a tab as the user would.
void ClickTab(CTabCtrl& tabs, int index)
{
    CRect r;
    ASSERT_TRUE(tabs.GetItemRect(index, r));
    // Clicks the centre of the tab's item rectangle.
    QTest::mouseClick(tabs.GetSafeHwnd(), Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

class TabSheet : public ::testing::Test {
protected:
    void SetUp() override { RegisterTemplates(); }
    void TearDown() override { SetModalHook({}); }

    // Runs the host modally; `drive` acts inside its modal loop and the
    // host is cancelled afterwards.
    void Run(Host& host, const std::function<void()>& drive)
    {
        // Hooks for other dialogs return without acting.
        SetModalHook([&](CDialog& d) {
            if (&d != &host)
                return;
            drive();
            // The host is cancelled even when an ASSERT inside `drive` has returned early, so
            // DoModal always comes back.
            host.PressButton(IDCANCEL);
        });
        host.DoModal();
    }
};

TEST_F(TabSheet, PlacePageKeepsFourPixelsAndLeavesOutTheBand)
{
    struct Case {
        const char* name;
        unsigned style;
        int titles;   // tabs to add; many long titles make two rows
        int rows;
    } cases[] = {
        {"one row at the top", 0, 1, 1},
        {"at the bottom", TCS_BOTTOM, 1, 1},
        {"vertical at the left", TCS_VERTICAL, 1, 1},
        {"vertical at the right", TCS_VERTICAL | TCS_RIGHT, 1, 1},
        {"two rows at the top", TCS_MULTILINE, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        std::vector<std::unique_ptr<TestPage>> pages;
        Run(host, [&] {
            host.tabs.MoveWindow(0, 0, 400, 300);
            // The style is set after sizing and before the pages are added.
            host.tabs.ModifyStyle(0, c.style);
            for (int i = 0; i < c.titles; ++i) {
                pages.push_back(std::make_unique<TestPage>(nullptr, "p"));
                ASSERT_TRUE(pages.back()->Create(&host));
                ASSERT_EQ(host.tabs.AddPage("A rather long title " + std::to_string(i), i, pages.back().get()), i);
            }
            ASSERT_EQ(host.tabs.GetRowCount(), c.rows);
            CRect item;
            host.tabs.GetItemRect(0, item);
            QRect expected;
            // The expected rectangle leaves out the band of tab rows and keeps four pixels on
            // every side. For example, one row at the top with an item height of 20 gives a band
            // of 20 and the rectangle (4, 24, 392, 272).
            if (c.style & TCS_VERTICAL) {
                // For vertical tabs the band is the item width times the rows, on the left unless
                // TCS_RIGHT is set.
                int band = c.rows * item.Width();
                expected = QRect((c.style & TCS_RIGHT) ? 4 : band + 4, 4, 400 - band - 8, 292);
            } else {
                int band = c.rows * item.Height();
                expected = QRect(4, (c.style & TCS_BOTTOM) ? 4 : band + 4, 392, 300 - band - 8);
            }
            EXPECT_GT(item.Height(), 10);
            // The page added last was placed with all the rows there are.
            EXPECT_EQ(Geometry(*pages.back()), expected);
            // The page is a child of the control, in its client coordinates.
            EXPECT_EQ(pages.back()->GetSafeHwnd()->parentWidget(), host.tabs.GetSafeHwnd());
        });
    }
}

TEST_F(TabSheet, FirstPageShowsAtOnceLaterOnesWhenChosenAndAnEmptyControlPlacesLater)
{
    Host host;
    Log log;
    host.tabs.log = &log;
    TestPage first(nullptr, "0"), second(nullptr, "1");
    Run(host, [&] {
        // No client area yet: the page keeps its own size.
        host.tabs.MoveWindow(0, 0, 0, 0);
        ASSERT_TRUE(first.Create(&host));
        QRect before = Geometry(first);
        // AddPage returns the new tab's index, not the id it was given.
        EXPECT_EQ(host.tabs.AddPage("First", 10, &first), 0);
        EXPECT_EQ(Geometry(first), before);
        EXPECT_TRUE(first.IsWindowVisible());

        host.tabs.MoveWindow(0, 0, 400, 300);
        ASSERT_TRUE(second.Create(&host));
        EXPECT_EQ(host.tabs.AddPage("Second", 11, &second), 1);
        // Only the first page added shows at once; later ones stay hidden until their tab is
        // chosen.
        EXPECT_FALSE(second.IsWindowVisible());
        EXPECT_EQ(host.tabs.GetCurSel(), 0);

        ClickTab(host.tabs, 1);
        EXPECT_EQ(host.tabs.GetCurSel(), 1);
        EXPECT_FALSE(first.IsWindowVisible());
        EXPECT_TRUE(second.IsWindowVisible());
        ClickTab(host.tabs, 0);
        EXPECT_TRUE(first.IsWindowVisible());
        // Choosing the tab again after the resize places the page at the full client size, 400
        // less 8.
        EXPECT_EQ(Geometry(first).x(), 4);
        EXPECT_EQ(Geometry(first).width(), 392);
    });
    // A tab change deactivates the old page before it activates the new one. At destruction the
    // hooks run from the last page to the first, each with its own id.
    EXPECT_EQ(log, (Log{"deactivate 0", "activate 1", "deactivate 1", "activate 0", "hook 1 id 11", "hook 0 id 10"}));
}

TEST_F(TabSheet, EachPageGetsBackTheFocusItHadWhenLeft)
{
    Host host;
    TestPage first(nullptr, "0"), second(nullptr, "1");
    Run(host, [&] {
        host.tabs.MoveWindow(0, 0, 400, 300);
        ASSERT_TRUE(first.Create(&host));
        ASSERT_TRUE(second.Create(&host));
        host.tabs.AddPage("First", 0, &first);
        host.tabs.AddPage("Second", 1, &second);
        QWidget* firstB = first.GetDlgItem(kEditB)->GetSafeHwnd();
        QWidget* secondA = second.GetDlgItem(kEditA)->GetSafeHwnd();
        first.GetDlgItem(kEditB)->SetFocus();
        ASSERT_EQ(GetFocusWidget(host), firstB);

        // A new page starts with its first control.
        ClickTab(host.tabs, 1);
        EXPECT_EQ(GetFocusWidget(host), secondA);
        ClickTab(host.tabs, 0);
        EXPECT_EQ(GetFocusWidget(host), firstB);

        // Focus given to the control goes on to the current page; focus
        // events need the window to be the active one.
        host.GetSafeHwnd()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.GetSafeHwnd()));
        host.GetDlgItem(kHostEdit)->SetFocus();
        ASSERT_EQ(GetFocusWidget(host), host.GetDlgItem(kHostEdit)->GetSafeHwnd());
        // Focus given to the tab control itself goes on to the control the current page
        // remembered.
        host.tabs.SetFocus();
        EXPECT_EQ(GetFocusWidget(host), firstB);
    });
}

TEST_F(TabSheet, CommandsInAPageReachTheHolderAndEnterAndEscActOnIt)
{
    Host host;
    TestPage page(nullptr, "0");
    Run(host, [&] {
        ASSERT_TRUE(page.Create(&host));
        host.tabs.AddPage("Page", 0, &page);
        // The page's own table first, then the holder's.
        page.PressButton(kPageButton);
        EXPECT_EQ(page.gos, 1);
        EXPECT_EQ(host.gos, 1);

        QWidget* edit = page.GetDlgItem(kEditA)->GetSafeHwnd();
        // Enter in a page's edit box reaches the host's OnOK, which does not close, so the page
        // still exists.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(host.oks, 1);
        EXPECT_TRUE(page.IsWindow());
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(host.cancels, 1);
    });
    EXPECT_EQ(host.cancels, 2);   // the fixture's own Cancel
}

TEST_F(TabSheet, PagesGoFromTheLastToTheFirstAndOwnedOnesAreDeleted)
{
    Host host;
    Log log;
    host.tabs.log = &log;
    bool ownedDeleted = false;
    TestPage p0(&log, "0"), p1(&log, "1");
    // p2 is handed to the control as owned by the last AddPage argument; the control deletes it,
    // so the test never does.
    auto* p2 = new TestPage(&log, "2", &ownedDeleted);
    Run(host, [&] {
        for (TestPage* p : {&p0, &p1, p2})
            ASSERT_TRUE(p->Create(&host));
        host.tabs.AddPage("0", 100, &p0);
        host.tabs.AddPage("1", 101, &p1);
        host.tabs.AddPage("2", 102, p2, true);
        // A tab without a page is taken away again.
        EXPECT_EQ(host.tabs.AddPage("none", 103, nullptr), -1);
        EXPECT_EQ(host.tabs.GetItemCount(), 3);
    });
    // Each page's hook comes before its own window is destroyed, and the pages go from the last to
    // the first.
    EXPECT_EQ(log, (Log{"hook 2 id 102", "window 2", "hook 1 id 101", "window 1", "hook 0 id 100", "window 0"}));
    EXPECT_TRUE(ownedDeleted);
    // Pages that are not owned are left to their owner, but their windows are gone once the host
    // has closed.
    EXPECT_FALSE(p0.IsWindow());
    EXPECT_FALSE(p1.IsWindow());
    EXPECT_EQ(host.tabs.GetPageCount(), 0);
}

// A plain tab control: the holder may refuse a change of tab.
class RefusingHost : public CDialog {
public:
    RefusingHost() : CDialog(kHost) {}
    const EventMap* GetEventMap() const override
    {
        static const EventMap map{CDialog::GetEventMap(),
                                  {
                                      OnNotifyEntry(TCN_SELCHANGING, kTab, &RefusingHost::OnChanging),
                                      OnNotifyEntry(TCN_SELCHANGE, kTab, &RefusingHost::OnChange),
                                  }};
        return &map;
    }
    CTabCtrl tabs;
    bool refuse = true;
    int changes = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kTab, tabs); }

private:
    // A nonzero result to TCN_SELCHANGING keeps the current tab, and no TCN_SELCHANGE follows.
    void OnChanging(Event&, long* result) { *result = refuse ? 1 : 0; }
    void OnChange(Event&, long*) { ++changes; }
};

TEST_F(TabSheet, PlainTabControlLetsItsHolderRefuseAChange)
{
    RefusingHost host;
    // The hook acts on whichever dialog runs modally; only this host does so here.
    SetModalHook([&](CDialog&) {
        host.tabs.InsertItem(0, "a");
        host.tabs.InsertItem(1, "b");
        ClickTab(host.tabs, 1);
        EXPECT_EQ(host.tabs.GetCurSel(), 0);
        EXPECT_EQ(host.changes, 0);
        host.refuse = false;
        ClickTab(host.tabs, 1);
        EXPECT_EQ(host.tabs.GetCurSel(), 1);
        EXPECT_EQ(host.changes, 1);
        host.EndDialog(IDCANCEL);
    });
    host.DoModal();
}

} // namespace
