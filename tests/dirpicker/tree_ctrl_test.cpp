// The tree control under the picker: sorted insertion among siblings that
// are or are not in order, expansion that the holder can refuse, the lines
// joining items, and children brought into view when their parent opens.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/seams.h"
#include "platform/window/treectrl.h"

using namespace plat;

namespace {

// Tests for the tree control, each run inside a modal TreeHost dialog. Each test installs a modal
// hook that works on host.tree while the dialog is up, calls DoModal, and clears the hook
// afterwards. TreeHost registers both dialog templates the first time one is built and binds its
// tree member through DDX. It routes the expanding notification to OnExpanding, which logs every
// request and can refuse it. When an expansion is allowed, OnExpanding can also add children
// through fill.
constexpr int kTreeDlg = 9201, kLinedTreeDlg = 9202, kTree = 77;

class TreeHost : public CDialog {
public:
    explicit TreeHost(bool lines = false) : CDialog(lines ? kLinedTreeDlg : kTreeDlg)
    {
        // The static flag makes the first construction register both templates, lined and plain,
        // so later hosts of either kind reuse them.
        static bool registered = false;
        if (!registered) {
            registered = true;
            for (bool withLines : {false, true}) {
                DialogTemplate t;
                t.id = withLines ? kLinedTreeDlg : kTreeDlg;
                t.caption = "Tree";
                t.cx = 200;
                t.cy = 200;
                t.style = DS_CAPTION | DS_MODALFRAME;
                // Only the kLinedTreeDlg template gets CS_HASLINES, which the line-drawing test
                // relies on.
                unsigned style = CS_HASBUTTONS | CS_BORDER | (withLines ? CS_HASLINES : 0u);
                t.controls = {{kTree, ControlKind::TreeView, "", 5, 5, 190, 190, style}};
                RegisterDialog(t);
            }
        }
    }
    const EventMap* GetEventMap() const override
    {
        // The map chains to the base dialog's map, so its events still work. Only expanding
        // notices from control kTree reach OnExpanding.
        static const EventMap map{CDialog::GetEventMap(),
                                  {OnNotifyEntry(TVN_ITEMEXPANDING, kTree, &TreeHost::OnExpanding)}};
        return &map;
    }
    CTreeCtrl tree;
    // When true, OnExpanding answers every expansion or collapse with a refusal.
    bool refuse = false;
    // One entry per notice, as the item text plus " open" or " close", including refused ones.
    std::vector<std::string> asked;
    std::function<void(HTREEITEM)> fill;   // adds children as an item opens

protected:
    // This binds the member tree to control kTree, which the hooks then reach as host.tree.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kTree, tree); }

private:
    void OnExpanding(Event& e, long* result)
    {
        asked.push_back(tree.GetItemText(static_cast<HTREEITEM>(e.treeItem)) +
                        (e.action == TVE_EXPAND ? " open" : " close"));
        *result = refuse ? 1 : 0;
        // Children are added only on an allowed expand, so refusals and collapses never fill.
        if (!refuse && fill && e.action == TVE_EXPAND)
            fill(static_cast<HTREEITEM>(e.treeItem));
    }
};

// This returns the texts of the direct children of parent in sibling order, or an empty vector
// when it has none.
std::vector<std::string> Texts(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::string> out;
    for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
        out.push_back(tree.GetItemText(c));
    return out;
}

TEST(TreeCtrl, SortedInsertionGoesBeforeTheFirstSiblingThatSortsAfter)
{
    TreeHost host;
    SetModalHook([&](CDialog& d) {
        CTreeCtrl& t = host.tree;
        for (const char* s : {"delta", "Bravo", "alpha", "CHARLIE", "bravo"})
            t.InsertItem(s, TVI_ROOT, TVI_SORT);
        // Letter case is ignored; equal texts keep the order they came in.
        EXPECT_EQ(Texts(t, TVI_ROOT), (std::vector<std::string>{"alpha", "Bravo", "bravo", "CHARLIE", "delta"}));

        // Siblings out of order: the first one that sorts after wins.
        HTREEITEM p = t.InsertItem("parent");
        for (const char* s : {"m", "z", "c"})
            t.InsertItem(s, p, TVI_LAST);
        t.InsertItem("n", p, TVI_SORT);
        t.InsertItem("a", p, TVI_SORT);
        // Three steps along from the first child, "a", pass "m" and "n" to reach "z".
        HTREEITEM z = t.GetNextSiblingItem(t.GetNextSiblingItem(t.GetNextSiblingItem(t.GetChildItem(p))));
        ASSERT_EQ(t.GetItemText(z), "z");
        t.InsertItem("after z", p, z);
        // Trace: m, z and c are appended. "n" goes before "z", the first sibling that sorts after
        // it, giving m n z c. "a" then goes before "m". "after z" follows z because z is given as
        // the insert-after item.
        EXPECT_EQ(Texts(t, p), (std::vector<std::string>{"a", "m", "n", "z", "after z", "c"}));
        EXPECT_EQ(t.GetParentItem(z), p);
        EXPECT_EQ(t.GetParentItem(p), nullptr);
        // A handle that is not an item in this tree makes InsertItem return nullptr.
        EXPECT_EQ(t.InsertItem("x", reinterpret_cast<HTREEITEM>(&host)), nullptr);   // not an item
        EXPECT_TRUE(t.DeleteItem(z));
        EXPECT_EQ(Texts(t, p), (std::vector<std::string>{"a", "m", "n", "after z", "c"}));
        d.EndDialog(IDOK);
    });
    host.DoModal();
    // Clearing the hook keeps it from running for the next DoModal.
    SetModalHook({});
}

TEST(TreeCtrl, HolderCanRefuseAnExpansionAndTheFlagShowsTheButtonWithoutChildren)
{
    TreeHost host;
    SetModalHook([&](CDialog& d) {
        CTreeCtrl& t = host.tree;
        TreeItemSpec lazy;
        lazy.text = "lazy";
        // This flag gives the item a button while it has no actual children.
        lazy.children = 1;
        HTREEITEM item = t.InsertItem(lazy);
        HTREEITEM plain = t.InsertItem("plain");
        EXPECT_TRUE(t.ItemHasChildren(item));
        EXPECT_FALSE(t.ItemHasChildren(plain));
        // The plain item has no children and no flag, so Expand fails without notifying. That is
        // why asked holds only "lazy" entries.
        EXPECT_FALSE(t.Expand(plain, TVE_EXPAND));   // nothing to open, nobody asked

        host.refuse = true;
        EXPECT_FALSE(t.Expand(item, TVE_EXPAND));
        EXPECT_FALSE(t.IsExpanded(item));
        host.refuse = false;
        EXPECT_TRUE(t.Expand(item, TVE_EXPAND));
        EXPECT_TRUE(t.IsExpanded(item));
        EXPECT_TRUE(t.Expand(item, TVE_COLLAPSE));
        // The refused attempt was still reported, so "lazy open" appears twice.
        EXPECT_EQ(host.asked, (std::vector<std::string>{"lazy open", "lazy open", "lazy close"}));
        t.SetItemChildren(item, 0);
        EXPECT_FALSE(t.ItemHasChildren(item));
        d.EndDialog(IDOK);
    });
    host.DoModal();
    SetModalHook({});
}

// Pixels of the column at x, over the rows of y0..y1, that differ from the
// tree's background.
int InkInColumn(const QImage& img, int x, int y0, int y1, QRgb background)
{
    // The count covers y0 through y1 inclusive.
    int ink = 0;
    for (int y = y0; y <= y1; ++y)
        ink += img.pixel(x, y) != background;
    return ink;
}

TEST(TreeCtrl, LinesJoinSiblingsAcrossTheRowsOfAnOpenItemOnlyWhenAskedFor)
{
    for (bool lines : {false, true}) {
        TreeHost host(lines);
        // Starting at -1 makes both expectations fail if the hook never ran.
        int ink = -1;
        SetModalHook([&](CDialog& d) {
            CTreeCtrl& t = host.tree;
            HTREEITEM a = t.InsertItem("a");
            t.InsertItem("a1", a);
            t.InsertItem("b");
            t.Expand(a, TVE_EXPAND);
            auto* view = static_cast<QTreeWidget*>(t.GetSafeHwnd());
            QTreeWidgetItem* child = view->topLevelItem(0)->child(0);
            ASSERT_NE(child, nullptr);
            QRect row = view->visualItemRect(child);
            QImage img = view->viewport()->grab().toImage();
            // Under the child's row, half an indentation in, only the line
            // from "a" down to "b" can leave any ink.
            int x = view->indentation() / 2;
            ink = InkInColumn(img, x, row.top(), row.bottom(), view->palette().color(QPalette::Base).rgb());
            d.EndDialog(IDOK);
        });
        host.DoModal();
        SetModalHook({});
        // With lines, the vertical line from "a" to "b" must mark more than two pixels. Without
        // lines, the column must stay blank.
        if (lines)
            EXPECT_GT(ink, 2) << "no line joins the siblings";
        else
            EXPECT_EQ(ink, 0) << "a tree without lines drew some";
    }
}

TEST(TreeCtrl, OpeningAnItemAtTheBottomOfTheViewScrollsItsChildrenIntoView)
{
    TreeHost host;
    host.fill = [&](HTREEITEM item) {
        // Children are added only once, so opening the item again adds no duplicates.
        if (!host.tree.GetChildItem(item))
            for (int i = 0; i < 5; ++i)
                host.tree.InsertItem(("child " + std::to_string(i)).c_str(), item, TVI_LAST);
    };
    bool lastShown = false, parentShown = false;
    SetModalHook([&](CDialog& d) {
        CTreeCtrl& t = host.tree;
        auto* view = static_cast<QTreeWidget*>(t.GetSafeHwnd());
        for (int i = 0; i < 60; ++i) {
            TreeItemSpec s;
            s.text = "folder " + std::to_string(i);
            s.children = 1;
            t.InsertItem(s);
        }
        // The last item wholly in view, as the user sees it before clicking.
        QTreeWidgetItem* bottom = nullptr;
        // The loop keeps the last top-level item whose row lies wholly inside the viewport.
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            if (view->viewport()->rect().contains(view->visualItemRect(view->topLevelItem(i))))
                bottom = view->topLevelItem(i);
        ASSERT_NE(bottom, nullptr);
        ASSERT_LT(view->indexOfTopLevelItem(bottom), 59);
        view->expandItem(bottom);   // what a click on its button does
        ASSERT_EQ(bottom->childCount(), 5);
        QRect area = view->viewport()->rect();
        // Both the last child and its parent must end up inside the viewport, so the scroll must
        // show the children without pushing the parent out.
        lastShown = area.contains(view->visualItemRect(bottom->child(4)));
        parentShown = area.contains(view->visualItemRect(bottom));
        d.EndDialog(IDOK);
    });
    host.DoModal();
    SetModalHook({});
    EXPECT_TRUE(lastShown) << "the last child stayed below the view";
    EXPECT_TRUE(parentShown) << "the opened item scrolled out of view";
}

} // namespace
