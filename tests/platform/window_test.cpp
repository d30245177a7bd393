/*
 * Exercises the windowing layer's dialogs, list control, threads and helpers through gtest. Most
 * tests build a dialog from a template that is registered once per process. They install a modal
 * hook that runs while DoModal's loop is live, drive the dialog with synthetic keys, commands or
 * direct calls, and then check the return code and the counters the dialog subclass kept. The
 * modal, message-box and exit hooks are process-wide, so the fixture's TearDown clears them after
 * each test; the tests without the fixture install none.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <climits>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

#include "platform/window/profile.h"
#include "platform/window/seams.h"
#include "platform/window/threads.h"
#include "platform/window/wnd.h"

using namespace plat;

namespace {

// Template ids for the two dialogs RegisterTestTemplates adds. Of the control ids below, kPageEdit
// belongs to the page template and the rest to kDlg.
constexpr int kDlg = 9001;
constexpr int kPage = 9002;
constexpr int kList = 100, kButton = 101, kHidden = 102, kEdit = 103, kPageEdit = 200;

// Guarded by a function-local static flag, so every TestDlg constructor may call it but the two
// templates are registered only on the first call.
void RegisterTestTemplates()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    DialogTemplate t;
    t.id = kDlg;
    t.caption = "Test";
    t.cx = 200;
    t.cy = 100;
    t.style = DS_CAPTION | DS_SYSMENU | DS_VISIBLE;
    // kHidden is both hidden and the default push button; the tests show that Enter still reaches
    // its handler, which is how OnDefault gets counted. The list allows several selected rows at
    // once.
    t.controls = {
        {kHidden, ControlKind::DefPushButton, "Hidden", 0, 0, 40, 14, CS_HIDDEN},
        {kList, ControlKind::ListView, "", 0, 20, 100, 60, CS_MULTISELECT},
        {kButton, ControlKind::PushButton, "Press", 110, 20, 40, 14, 0},
        {kEdit, ControlKind::Edit, "", 110, 40, 60, 12, 0},
    };
    RegisterDialog(t);
    DialogTemplate p;
    p.id = kPage;
    p.cx = 100;
    p.cy = 50;
    // A child, control-style template with no caption, used by PageDlg to sit inside another
    // dialog.
    p.style = DS_CHILD | DS_CONTROL | DS_VISIBLE;
    p.controls = {{kPageEdit, ControlKind::Edit, "", 5, 5, 60, 12, 0}};
    RegisterDialog(p);
}

// A dialog that records which handlers ran.
class TestDlg : public CDialog {
public:
    TestDlg() : CDialog(kDlg) { RegisterTestTemplates(); }
    const EventMap* GetEventMap() const override
    {
        // Built once and chained to CDialog's map as its base. The 555 entry has no control in
        // kDlg; it is reached only by commands that PageDlg forwards up.
        static const EventMap map{CDialog::GetEventMap(),
                                  {
                                      OnCommandEntry(kButton, &TestDlg::OnButton),
                                      OnCommandEntry(kHidden, &TestDlg::OnDefault),
                                      OnNotifyEntry(LVN_KEYDOWN, kList, &TestDlg::OnListKey),
                                      OnCommandEntry(555, &TestDlg::OnFromPage),
                                  }};
        return &map;
    }
    void OnButton() { ++buttons; }
    void OnDefault() { ++defaults; }
    void OnFromPage() { ++fromPage; }
    void OnListKey(Event& e, long* result)
    {
        // Keys arrive as VK codes, as the test comparing them with VK_DOWN and VK_DELETE shows.
        keys.push_back(e.key);
        // Reported before the list acts on it: the current row is still the old one.
        rowAtKey = list.GetNextItem(-1, LVNI_FOCUSED);
        *result = 0;
    }
    // Binds the kList control to the list member, so tests can reach the control through dlg.list
    // once the dialog exists.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
    // Counts first and then lets CDialog end the modal loop; the tests see DoModal return IDCANCEL
    // after each counted cancel.
    void OnCancel() override
    {
        ++cancels;
        CDialog::OnCancel();
    }

    CListCtrl list;
    int buttons = 0, defaults = 0, cancels = 0, fromPage = 0;
    // -2 marks a value never set, apart from the -1 that GetNextItem gives when no row is focused.
    int rowAtKey = -2;
    std::vector<int> keys;
};

// A page in the manner of a tab page: Enter and Esc do not close it, and
// every command goes on to the window that holds it.
class PageDlg : public CDialog {
public:
    PageDlg() : CDialog(kPage) {}
    void OnOK() override {}
    void OnCancel() override {}
    // Dispatches to the page's own map first. A command is then passed to the parent as well, and
    // the parent's answer is returned in place of the page's. Other event kinds return the page's
    // own result and stop here.
    bool SendEvent(Event& e) override
    {
        bool handled = DispatchEvent(e);
        if (e.kind == EventKind::Command && GetParent())
            return GetParent()->SendEvent(e);
        return handled;
    }
};

class Windows : public ::testing::Test {
protected:
    // The hooks are global and their lambdas capture test locals by reference, so they are cleared
    // before those locals are gone.
    void TearDown() override
    {
        SetModalHook({});
        SetMessageBoxHook({});
        SetExitHook({});
    }
};

TEST_F(Windows, EnterRunsTheHiddenDefaultButtonAndEscapeCancels)
{
    TestDlg dlg;
    SetModalHook([](CDialog& d) {
        QWidget* w = d.GetSafeHwnd();
        // Return and keypad Enter are both routed to the hidden default button, so defaults
        // reaches 2 while the loop is still running; only Escape ends it.
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(d.IsModalRunning());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.defaults, 2);
    EXPECT_EQ(dlg.cancels, 1);
    // DoModal destroys the window on the way out.
    EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(Windows, CloseBoxAndWindowMenuCloseCancel)
{
    // Way 0 is the close box (QWidget::close), way 1 the window menu's SC_CLOSE; each must go
    // through OnCancel once.
    for (int way = 0; way < 2; ++way) {
        TestDlg dlg;
        SetModalHook([way](CDialog& d) {
            if (way == 0) {
                d.GetSafeHwnd()->close();
            } else {
                Event e;
                e.kind = EventKind::SysCommand;
                e.sysCommand = SC_CLOSE;
                d.SendEvent(e);
            }
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL) << way;
        EXPECT_EQ(dlg.cancels, 1) << way;
    }
}

TEST_F(Windows, ButtonsReachTheTableAndListsReportKeysFirst)
{
    TestDlg dlg;
    SetModalHook([&](CDialog& d) {
        // Goes through the event map to OnButton, as a click on kButton would.
        d.PressButton(kButton);
        dlg.list.InsertColumn(0, "Name");
        dlg.list.InsertItem(0, "a");
        dlg.list.InsertItem(1, "b");
        QWidget* lw = dlg.list.GetSafeHwnd();
        // The list must hold focus for the key clicks; each key is reported as an LVN_KEYDOWN
        // notify, in the order pressed.
        lw->setFocus();
        QTest::keyClick(lw, Qt::Key_Down);
        QTest::keyClick(lw, Qt::Key_Delete);
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.buttons, 1);
    EXPECT_EQ(dlg.keys, (std::vector<int>{VK_DOWN, VK_DELETE}));
}

TEST_F(Windows, CommandsAPageDoesNotHandleTravelToItsParent)
{
    TestDlg dlg;
    SetModalHook([&](CDialog& d) {
        PageDlg page;
        // Created as a child of the running dialog, so its widget is not a top-level window and
        // isWindow reports false.
        ASSERT_TRUE(page.Create(&d));
        EXPECT_FALSE(page.GetSafeHwnd()->isWindow());
        // The page has no 555 entry; its SendEvent forwards the command, so TestDlg::OnFromPage
        // runs once.
        page.SendCommand(555);
        // Escape inside the page is the holder's Cancel.
        QTest::keyClick(page.GetDlgItem(kPageEdit)->GetSafeHwnd(), Qt::Key_Escape);
        page.DestroyWindow();
    });
    // Escape in the page ended the holder's loop through TestDlg::OnCancel, since PageDlg's own
    // OnCancel does nothing.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.fromPage, 1);
    EXPECT_EQ(dlg.cancels, 1);
}

TEST_F(Windows, ListRowsColumnsAndSelection)
{
    TestDlg dlg;
    SetModalHook([&](CDialog& d) {
        CListCtrl& l = dlg.list;
        // InsertColumn and InsertItem return the index the new entry got; width and format are
        // stored per column and read back.
        EXPECT_EQ(l.InsertColumn(0, "Name", LVCFMT_LEFT, 150), 0);
        EXPECT_EQ(l.InsertColumn(1, "Size", LVCFMT_RIGHT, 70), 1);
        EXPECT_EQ(l.GetColumnText(1), "Size");
        EXPECT_EQ(l.GetColumnWidth(0), 150);
        EXPECT_EQ(l.GetColumnFormat(1), LVCFMT_RIGHT);
        EXPECT_EQ(l.InsertItem(0, "b", 1), 0);
        // Inserting at 0 again puts "a" ahead of "b", so row 0 now has image 4.
        EXPECT_EQ(l.InsertItem(0, "a", 4), 0);
        EXPECT_EQ(l.InsertItem(99, "c", 0), 2);   // past the end: appended
        l.SetItemText(2, 1, "12KB");
        EXPECT_EQ(l.GetItemText(2, 1), "12KB");
        EXPECT_EQ(l.GetItemImage(0), 4);
        // Rows 0 ("a") and 2 ("c") are selected: GetNextItem walks them from -1 to 0 to 2, then
        // gives -1.
        l.SetItemState(0, true);
        l.SetItemState(2, true);
        EXPECT_EQ(l.GetSelectedCount(), 2u);
        EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
        EXPECT_EQ(l.GetNextItem(0, LVNI_SELECTED), 2);
        EXPECT_EQ(l.GetNextItem(2, LVNI_SELECTED), -1);
        // Removing "a" moves "b" up to row 0; only two rows remain, so index 5 is refused with
        // false.
        EXPECT_TRUE(l.DeleteItem(0));
        EXPECT_EQ(l.GetItemText(0, 0), "b");
        EXPECT_FALSE(l.DeleteItem(5));
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
}

TEST_F(Windows, ListBulkChangesKeepSelectionAndMarkAndShowWhatTheListHolds)
{
    TestDlg dlg;
    SetModalHook([&](CDialog& d) {
        CListCtrl& l = dlg.list;
        l.InsertColumn(0, "Name", LVCFMT_LEFT, 150);
        l.InsertColumn(1, "Size", LVCFMT_RIGHT, 70);
        std::vector<CListCtrl::Row> rows;
        // Each row gives three texts for two columns; the third is dropped, so column 2 reads back
        // empty.
        for (const char* name : {"r0", "r1", "r2", "r3", "r4", "r5"})
            rows.push_back({{name, "", "third column dropped"}, 0});
        EXPECT_EQ(l.InsertItems(0, rows), 0);
        // Rows 1, 2 and 4 selected, the mark on 4; two rows go in before them.
        for (int i : {1, 2, 4})
            l.SetItemState(i, true);
        l.SetSelectionMark(4);
        // Two rows inserted at 1 shift every row from there on by two: r1 goes from 1 to 3, the
        // selection to rows 3, 4 and 6, and the mark from 4 to 6. The call returns the first new
        // index.
        EXPECT_EQ(l.InsertItems(1, {{{"n0"}, 1}, {{"n1"}, 1}}), 1);
        EXPECT_EQ(l.GetItemText(3, 0), "r1");
        EXPECT_EQ(l.GetSelectionMark(), 6);
        EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 3);
        EXPECT_EQ(l.GetItemText(0, 2), "");

        // Sizes for some rows at once; a row that does not exist is passed over.
        EXPECT_EQ(l.SetItemTexts(1, {{0, "1KB"}, {6, "5KB"}, {99, "lost"}}), 2);
        // Rows are now r0, n0, n1, r1, r2, r3, r4, r5, so row 6 is r4 and row 7 (r5) keeps an
        // empty size. A batch aimed at column 3, which does not exist, sets nothing and returns 0.
        EXPECT_EQ(l.SetItemTexts(3, {{0, "no such column"}}), 0);
        EXPECT_EQ(l.GetItemText(6, 1), "5KB");
        EXPECT_EQ(l.GetItemText(7, 1), "");

        // What the view shows is what the list holds, right-aligned where
        // the column is.
        auto* view = dynamic_cast<QAbstractItemView*>(l.GetSafeHwnd());
        // The control's widget must be a QAbstractItemView; the assertion stops the test before
        // the model is used if it is not.
        ASSERT_NE(view, nullptr);
        const QAbstractItemModel* model = view->model();
        EXPECT_EQ(model->rowCount(), 8);
        EXPECT_EQ(model->columnCount(), 2);
        EXPECT_EQ(model->data(model->index(6, 1)).toString(), "5KB");
        EXPECT_EQ(model->data(model->index(6, 0)).toString(), "r4");
        EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Size");
        EXPECT_TRUE(model->data(model->index(6, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
        EXPECT_FALSE(model->data(model->index(6, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);

        // Deleting rows before, among and after the selection keeps the
        // rest selected and the mark on its row.
        EXPECT_EQ(l.DeleteItems({0, 4, 7, 4, 42}), 3);
        std::vector<std::string> left, selected;
        for (int i = 0; i < l.GetItemCount(); ++i)
            left.push_back(l.GetItemText(i, 0));
        for (int i = l.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = l.GetNextItem(i, LVNI_SELECTED))
            selected.push_back(l.GetItemText(i, 0));
        EXPECT_EQ(left, (std::vector<std::string>{"n0", "n1", "r1", "r3", "r4"}));
        EXPECT_EQ(selected, (std::vector<std::string>{"r1", "r4"}));
        EXPECT_EQ(l.GetSelectedCount(), 2u);
        EXPECT_EQ(l.GetItemText(l.GetSelectionMark(), 0), "r4");
        EXPECT_EQ(l.GetItemText(4, 1), "5KB");

        // Clearing also drops the selection and resets the mark to -1.
        EXPECT_TRUE(l.DeleteAllItems());
        EXPECT_EQ(l.GetItemCount(), 0);
        EXPECT_EQ(l.GetSelectedCount(), 0u);
        EXPECT_EQ(l.GetSelectionMark(), -1);
        d.EndDialog(IDOK);
    });
    dlg.DoModal();
}

TEST_F(Windows, WorkerCallsRunOnTheUiThreadWhileAModalDialogRuns)
{
    // Shared with the worker through BeginThread's void* argument; the worker writes it and the
    // test reads it only after Join.
    struct Job {
        TestDlg* dlg;
        int count = 0;
        int answer = 0;
        bool hookOnUiThread = false;
    } job;
    TestDlg dlg;
    job.dlg = &dlg;
    std::unique_ptr<WorkerThread> worker;
    // MessageBox is called from the worker with no caption; the hook records whether it runs on
    // the UI thread and answers No.
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
        job.hookOnUiThread = IsUiThread();
        EXPECT_EQ(r.caption, "Moravel");
        return IDNO;
    });
    SetModalHook([&](CDialog&) {
        // The worker starts inside the modal loop, and its list calls, MessageBox and EndDialog
        // all come from a non-UI thread while that loop keeps running. The box's hook seeing the
        // UI thread shows that call was carried across.
        worker = BeginThread(
            [](void* p) -> unsigned {
                auto* j = static_cast<Job*>(p);
                EXPECT_FALSE(IsUiThread());
                j->dlg->list.InsertColumn(0, "Name");
                for (int i = 0; i < 50; ++i)
                    j->dlg->list.InsertItem(i, "row");
                j->count = j->dlg->list.GetItemCount();
                j->answer = MessageBox("Overwrite?", MB_YESNO);
                j->dlg->EndDialog(IDOK);
                return 7;
            },
            &job);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // DoModal returned once the worker called EndDialog, but the thread may still be finishing;
    // Join waits for it before its exit code 7 and the job's fields are read.
    worker->Join();
    EXPECT_EQ(worker->ExitCode(), 7u);
    EXPECT_EQ(job.count, 50);
    EXPECT_EQ(job.answer, IDNO);
    EXPECT_TRUE(job.hookOnUiThread);
}

TEST_F(Windows, ModalDialogAskedForByAWorkerRunsOnTheUiThread)
{
    TestDlg outer;
    int innerResult = 0;
    std::pair<TestDlg*, int*> args{&outer, &innerResult};
    std::unique_ptr<WorkerThread> worker;
    SetModalHook([&](CDialog& d) {
        if (&d == &outer) {
            // Only the outer dialog starts the worker; the inner dialog, run by the worker's
            // DoModal, reaches this hook again through the else branch.
            worker = BeginThread(
                [](void* p) -> unsigned {
                    auto* args = static_cast<std::pair<TestDlg*, int*>*>(p);
                    // Constructed and run on the worker; the result chosen by the hook comes back
                    // here as DoModal's return value.
                    TestDlg inner;
                    *args->second = inner.DoModal();
                    args->first->EndDialog(IDOK);
                    return 0;
                },
                &args);
        } else {
            // The hook for the worker's dialog runs on the UI thread; IDOK + 40 shows that a code
            // other than IDOK or IDCANCEL passes back unchanged.
            EXPECT_TRUE(IsUiThread());
            d.PressButton(kButton);
            d.EndDialog(IDOK + 40);
        }
    });
    EXPECT_EQ(outer.DoModal(), IDOK);
    worker->Join();
    EXPECT_EQ(innerResult, IDOK + 40);
}

TEST_F(Windows, ExitHookCatchesTheProcessExit)
{
    int status = -1;
    SetExitHook([&](int s) { status = s; });
    // With the hook set, ExitProcess reports the status to it and throws ProcessExit in place of
    // ending the process.
    EXPECT_THROW(ExitProcess(0), ProcessExit);
    EXPECT_EQ(status, 0);
}

// Window places go to the profile; a test run keeps it in a home of its own.
TEST(Profile, TestsWriteItIntoAHomeOfTheirOwn)
{
    ASSERT_TRUE(WriteProfileInt("Test", "Value", 41));
    EXPECT_EQ(GetProfileInt("Test", "Value", 0), 41);
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // The HOME seen by the test must differ from the account's home directory in the password
    // database, compared after both are made canonical.
    EXPECT_NE(std::filesystem::canonical(home), std::filesystem::canonical(user->pw_dir));
    bool inHome = false;
    // profile.ini may lie at any depth under HOME, so the whole tree is searched.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        inHome = inHome || e.path().filename() == "profile.ini";
    EXPECT_TRUE(inHome);
}

TEST(ImageList, StripIsCutIntoWholeImagesWithTheMaskColourTransparent)
{
    // 181 pixels at 18 per image hold ten whole images plus one spare column, which is dropped, so
    // the count is 10 and index 10 gives a null pixmap.
    QImage strip(181, 18, QImage::Format_RGB32);
    strip.fill(Qt::white);
    // x = 18 + 3 puts the dot at (3, 4) inside image 1.
    strip.setPixel(18 + 3, 4, qRgb(10, 20, 30));   // a dot in image 1
    CImageList list;
    ASSERT_TRUE(list.Create(18, 18, CImageList::ILC_COLOR8 | CImageList::ILC_MASK, 8, 1));
    // White is the mask colour, so white pixels come back with alpha 0; Add returns the index of
    // the first image it added.
    EXPECT_EQ(list.Add(strip, RGB(255, 255, 255)), 0);
    EXPECT_EQ(list.GetImageCount(), 10);
    QImage one = list.GetImage(1).toImage();
    EXPECT_EQ(qAlpha(one.pixel(0, 0)), 0);
    EXPECT_EQ(one.pixel(3, 4), qRgb(10, 20, 30));
    EXPECT_TRUE(list.GetImage(10).isNull());
}

} // namespace

namespace {

constexpr int kFixed = 9003, kThick = 9004, kOrder = 9005;
constexpr int kIconCtl = 306;
constexpr int kFirst = 300, kDisabled = 301, kHiddenEdit = 302, kSecond = 303, kLast = 304, kLabel = 305;

// The same once-only guard as RegisterTestTemplates.
void RegisterFrameTemplates()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int id : {kFixed, kThick}) {
        DialogTemplate t;
        t.id = id;
        t.caption = "Frame";
        t.cx = 120;
        t.cy = 60;
        // kThick gets a thick frame and a maximize box, kFixed a modal frame; the frame test
        // checks that only the first ends up resizable.
        t.style = DS_CAPTION | DS_SYSMENU | (id == kThick ? DS_THICKFRAME | DS_MAXIMIZEBOX : DS_MODALFRAME);
        t.controls = {{IDOK, ControlKind::DefPushButton, "OK", 60, 40, 50, 14, CS_TABSTOP}};
        RegisterDialog(t);
    }
    DialogTemplate t;
    t.id = kOrder;
    t.caption = "Order";
    t.cx = 200;
    t.cy = 100;
    t.style = DS_CAPTION | DS_SYSMENU | DS_MODALFRAME;
    // kLabel and kIconCtl lack CS_TABSTOP, and kDisabled and kHiddenEdit have it but are disabled
    // or hidden, so focus order runs kFirst, kSecond, kLast, IDOK.
    t.controls = {
        {kLabel, ControlKind::Static, "Label", 5, 5, 40, 8, 0},
        {kIconCtl, ControlKind::Icon, "", 150, 5, 20, 20, 0, 0},
        {kFirst, ControlKind::Edit, "", 5, 15, 60, 12, CS_TABSTOP},
        {kDisabled, ControlKind::Edit, "", 5, 30, 60, 12, CS_TABSTOP | CS_DISABLED},
        {kHiddenEdit, ControlKind::Edit, "", 5, 45, 60, 12, CS_TABSTOP | CS_HIDDEN},
        {kSecond, ControlKind::CheckBox, "Box", 5, 60, 60, 10, CS_TABSTOP},
        {kLast, ControlKind::PushButton, "Go", 100, 60, 50, 14, CS_TABSTOP},
        {IDOK, ControlKind::DefPushButton, "OK", 100, 80, 50, 14, CS_TABSTOP},
    };
    RegisterDialog(t);
}

} // namespace

TEST_F(Windows, TemplateDialogsHaveAFixedFrameUnlessTheTemplateOrClassMakesThemResizable)
{
    RegisterFrameTemplates();
    struct Row { int id; bool resizable; };
    for (Row row : {Row{kFixed, false}, Row{kThick, true}}) {
        CDialog dlg(row.id);
        bool fixed = false, maxButton = false, dialogType = false;
        SetModalHook([&](CDialog& d) {
            QWidget* w = d.GetSafeHwnd();
            // A fixed frame shows as minimum, maximum and current size all equal.
            fixed = w->minimumSize() == w->maximumSize() && w->minimumSize() == w->size();
            maxButton = w->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
            // Only the fixed-frame dialog keeps the Qt::Dialog window type.
            dialogType = (w->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog;
            d.EndDialog(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(fixed, !row.resizable) << row.id;
        EXPECT_EQ(maxButton, row.resizable) << row.id;
        EXPECT_EQ(dialogType, !row.resizable) << row.id;
    }
}

TEST_F(Windows, FirstFocusAndTabFollowTemplateOrderSkippingDisabledAndHiddenControls)
{
    RegisterFrameTemplates();
    CDialog dlg(kOrder);
    std::vector<int> walk, back;
    bool marked = false;
    SetModalHook([&](CDialog& d) {
        // Lets pending events run so the initial focus is placed before it is read.
        QApplication::processEvents();
        QWidget* w = d.GetSafeHwnd();
        marked = w->testAttribute(Qt::WA_KeyboardFocusChange);
        // Controls carry their template id in the ctrlId property; the lambda gives 0 when nothing
        // has focus.
        auto id = [w] { return w->focusWidget() ? w->focusWidget()->property("ctrlId").toInt() : 0; };
        walk.push_back(id());
        // Four Tabs from kFirst go through kSecond, kLast and IDOK and wrap back to kFirst; two
        // Shift+Tabs from there give IDOK, then kLast.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
            walk.push_back(id());
        }
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(w->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            back.push_back(id());
        }
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_TRUE(marked);
    EXPECT_EQ(walk, (std::vector<int>{kFirst, kSecond, kLast, IDOK, kFirst}));
    EXPECT_EQ(back, (std::vector<int>{IDOK, kLast}));
}

TEST_F(Windows, EnterDoesNotPressADisabledDefaultButton)
{
    RegisterFrameTemplates();
    TestDlg dlg;
    SetModalHook([](CDialog& d) {
        // With the default button disabled, Return in the edit presses nothing; once it is enabled
        // again, the same key counts one press.
        d.GetDlgItem(kHidden)->EnableWindow(false);
        QTest::keyClick(d.GetDlgItem(kEdit)->GetSafeHwnd(), Qt::Key_Return);
        d.GetDlgItem(kHidden)->EnableWindow(true);
        QTest::keyClick(d.GetDlgItem(kEdit)->GetSafeHwnd(), Qt::Key_Return);
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.defaults, 1);
}

TEST_F(Windows, StoredPlacementsThatWouldHideTheWindowComeOntoTheWorkArea)
{
    // The primary screen's available geometry, which every placement below must land in.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row { const char* name; CRect stored; };
    // The last two rows have corners at the int limits; in the last one, right minus left does not
    // fit in an int.
    const Row rows[] = {
        {"left of the screen", CRect(-5000, 100, -5000 + 400, 400)},
        {"far right", CRect(100000, 100, 100000 + 400, 400)},
        {"far below", CRect(50, 100000, 450, 100300)},
        {"wider than the screen", CRect(10, 10, 10 + 100000, 300)},
        {"huge both ways", CRect(0, 0, INT_MAX, INT_MAX)},
        {"overflowing edges", CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX)},
    };
    RegisterFrameTemplates();
    for (const Row& row : rows) {
        CDialog dlg(kThick);
        // Create makes a modeless window, so no modal hook is needed to inspect it.
        ASSERT_TRUE(dlg.Create());
        WindowPlacement wp;
        wp.rcNormalPosition = row.stored;
        wp.showCmd = SW_SHOWNORMAL;
        ASSERT_TRUE(dlg.SetWindowPlacement(wp));
        CRect r;
        dlg.GetWindowRect(r);
        QRect got(r.left, r.top, r.Width(), r.Height());
        // Each result must touch the work area, fit inside its size and keep a width of at least
        // 1.
        EXPECT_TRUE(work.intersects(got)) << row.name;
        EXPECT_LE(got.width(), work.width()) << row.name;
        EXPECT_LE(got.height(), work.height()) << row.name;
        EXPECT_GE(got.width(), 1) << row.name;
    }
    // A rectangle that shows is left as it is.
    CDialog dlg(kThick);
    ASSERT_TRUE(dlg.Create());
    WindowPlacement wp;
    wp.rcNormalPosition = CRect(-20, 30, 380, 330);
    wp.showCmd = SW_SHOWNORMAL;
    dlg.SetWindowPlacement(wp);
    CRect r;
    dlg.GetWindowRect(r);
    // Partly off the left edge but still showing, so the stored rectangle comes back unchanged.
    EXPECT_EQ(r, wp.rcNormalPosition);
}

TEST_F(Windows, EditBoxesShowTheStartOfTheirTextAndIconControlsTakeTheIconsSize)
{
    RegisterFrameTemplates();
    CDialog dlg(kOrder);
    int cursor = -1, iconW = 0, iconH = 0;
    SetModalHook([&](CDialog& d) {
        // 203 characters go into the disabled edit, and its cursor must stay at 0 so the start of
        // the text shows.
        d.SetDlgItemText(kDisabled, std::string(200, 'x') + "end");
        cursor = static_cast<QLineEdit*>(d.GetDlgItem(kDisabled)->GetSafeHwnd())->cursorPosition();
        // The template asks for 20 by 20 units, yet the icon control takes the system icon size.
        iconW = d.GetDlgItem(kIconCtl)->GetSafeHwnd()->width();
        iconH = d.GetDlgItem(kIconCtl)->GetSafeHwnd()->height();
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(iconW, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(iconH, GetSystemMetrics(SM_CYICON));
}

namespace {

// A style that puts icons on dialog buttons, as some desktops' styles do.
class IconButtonStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        // Forces the hint whatever the wrapped style would answer, so the test does not depend on
        // the desktop's style.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

TEST_F(Windows, MessageBoxButtonsCarryNoIconsAndTheBoxHasAFixedSize)
{
    const QString styleName = QApplication::style()->name();
    // Wraps a fresh instance of the current style so that only the icon hint changes; the plain
    // style is set back after the box closes.
    QApplication::setStyle(new IconButtonStyle(QStyleFactory::create(styleName)));
    struct Seen {
        int buttons = 0, withIcon = 0;
        bool fixed = false;
    } seen;
    // MessageBox blocks in its own loop, so a 10 ms timer polls for the visible modal box, reads
    // it once, stops itself and clicks Cancel to end it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        for (QAbstractButton* b : box->buttons()) {
            ++seen.buttons;
            seen.withIcon += !b->icon().isNull();
        }
        // The same fixed-size test as for dialogs: minimum, maximum and current size equal.
        seen.fixed = box->minimumSize() == box->maximumSize() && box->minimumSize() == box->size();
        box->button(QMessageBox::Cancel)->click();
    });
    poll.start(10);
    int answer = MessageBox("Overwrite?", MB_OKCANCEL);
    QApplication::setStyle(QStyleFactory::create(styleName));
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(seen.buttons, 2);
    EXPECT_EQ(seen.withIcon, 0) << "a message box button carries an icon";
    EXPECT_TRUE(seen.fixed) << "the message box can be resized";
}
