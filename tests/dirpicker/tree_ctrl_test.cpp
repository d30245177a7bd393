// The tree control under the picker: sorted insertion among siblings that
// are or are not in order, and expansion that the holder can refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/seams.h"
#include "platform/treectrl.h"

using namespace plat;

namespace {

constexpr int kTreeDlg = 9201, kTree = 77;

class TreeHost : public CDialog {
public:
    TreeHost() : CDialog(kTreeDlg)
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            DialogTemplate t;
            t.id = kTreeDlg;
            t.caption = "Tree";
            t.cx = 200;
            t.cy = 200;
            t.style = DS_CAPTION | DS_MODALFRAME;
            t.controls = {{kTree, ControlKind::TreeView, "", 5, 5, 190, 190, CS_HASBUTTONS | CS_BORDER}};
            RegisterDialog(t);
        }
    }
    const EventMap* GetEventMap() const override
    {
        static const EventMap map{CDialog::GetEventMap(),
                                  {OnNotifyEntry(TVN_ITEMEXPANDING, kTree, &TreeHost::OnExpanding)}};
        return &map;
    }
    CTreeCtrl tree;
    bool refuse = false;
    std::vector<std::string> asked;

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kTree, tree); }

private:
    void OnExpanding(Event& e, long* result)
    {
        asked.push_back(tree.GetItemText(static_cast<HTREEITEM>(e.treeItem)) +
                        (e.action == TVE_EXPAND ? " open" : " close"));
        *result = refuse ? 1 : 0;
    }
};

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
        HTREEITEM z = t.GetNextSiblingItem(t.GetNextSiblingItem(t.GetNextSiblingItem(t.GetChildItem(p))));
        ASSERT_EQ(t.GetItemText(z), "z");
        t.InsertItem("after z", p, z);
        EXPECT_EQ(Texts(t, p), (std::vector<std::string>{"a", "m", "n", "z", "after z", "c"}));
        EXPECT_EQ(t.GetParentItem(z), p);
        EXPECT_EQ(t.GetParentItem(p), nullptr);
        EXPECT_EQ(t.InsertItem("x", reinterpret_cast<HTREEITEM>(&host)), nullptr);   // not an item
        EXPECT_TRUE(t.DeleteItem(z));
        EXPECT_EQ(Texts(t, p), (std::vector<std::string>{"a", "m", "n", "after z", "c"}));
        d.EndDialog(IDOK);
    });
    host.DoModal();
    SetModalHook({});
}

TEST(TreeCtrl, HolderCanRefuseAnExpansionAndTheFlagShowsTheButtonWithoutChildren)
{
    TreeHost host;
    SetModalHook([&](CDialog& d) {
        CTreeCtrl& t = host.tree;
        TreeItemSpec lazy;
        lazy.text = "lazy";
        lazy.children = 1;
        HTREEITEM item = t.InsertItem(lazy);
        HTREEITEM plain = t.InsertItem("plain");
        EXPECT_TRUE(t.ItemHasChildren(item));
        EXPECT_FALSE(t.ItemHasChildren(plain));
        EXPECT_FALSE(t.Expand(plain, TVE_EXPAND));   // nothing to open, nobody asked

        host.refuse = true;
        EXPECT_FALSE(t.Expand(item, TVE_EXPAND));
        EXPECT_FALSE(t.IsExpanded(item));
        host.refuse = false;
        EXPECT_TRUE(t.Expand(item, TVE_EXPAND));
        EXPECT_TRUE(t.IsExpanded(item));
        EXPECT_TRUE(t.Expand(item, TVE_COLLAPSE));
        EXPECT_EQ(host.asked, (std::vector<std::string>{"lazy open", "lazy open", "lazy close"}));
        t.SetItemChildren(item, 0);
        EXPECT_FALSE(t.ItemHasChildren(item));
        d.EndDialog(IDOK);
    });
    host.DoModal();
    SetModalHook({});
}

} // namespace
