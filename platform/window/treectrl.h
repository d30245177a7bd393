// A tree view control: items with a text, a normal and a selected image, one
// pointer-sized value and a "has children" flag that shows the expand button
// before any child exists, so that children can be read on first expansion.
//
// The dialog that holds the tree gets TVN_ITEMEXPANDING (before an item opens
// or closes; a non-zero result cancels it), TVN_ITEMEXPANDED and
// TVN_SELCHANGED through its event table, with the item handle in
// Event::treeItem (and the previous selection in Event::treeItemOld).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/wnd.h"

class QWidget;

namespace plat {

struct TreeItemHandle;
using HTREEITEM = TreeItemHandle*;

// Places that are not items: the invisible root, and where InsertItem puts
// a new item among its siblings.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFF));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFE));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFD));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(~std::uintptr_t(0xFFFC));

// Expand actions, as Event::action of TVN_ITEMEXPANDING reports them.
enum : unsigned { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3 };
enum : int { TVSIL_NORMAL = 0 };

// What a new item starts with.
struct TreeItemSpec {
    std::string text;
    int image = -1;
    int selectedImage = -1;
    std::uintptr_t data = 0;
    int children = 0;       // 1: show the expand button even without children
};

class CTreeCtrl : public CWnd {
public:
    // The order of sorted insertion: names compared with letter case
    // ignored (CompareNoCase). Callers that insert many items may put them in
    // this order first, so that each sorted insertion lands at the end.
    static int CompareSortText(std::string_view a, std::string_view b);

    // parent: TVI_ROOT or an item; after: TVI_FIRST, TVI_LAST, TVI_SORT
    // (before the first sibling whose text sorts after the new one) or a
    // sibling. Null on failure (no window, unknown parent or sibling).
    HTREEITEM InsertItem(const TreeItemSpec& item, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    // Removes the item and everything below it; TVI_ROOT removes all.
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();

    unsigned GetCount() const;
    HTREEITEM GetRootItem() const;                   // first item at the root
    HTREEITEM GetChildItem(HTREEITEM item) const;    // TVI_ROOT: first root item
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;   // null for root items
    HTREEITEM GetSelectedItem() const;

    // The text exactly as inserted, whatever bytes it holds.
    std::string GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, const std::string& text);
    bool GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    bool SetItemImage(HTREEITEM item, int image, int selectedImage);
    std::uintptr_t GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, std::uintptr_t data);
    // True when the item has children or its "has children" flag is set.
    bool ItemHasChildren(HTREEITEM item) const;
    // The flag alone: 0 hides the expand button of a childless item.
    bool SetItemChildren(HTREEITEM item, int children);
    bool IsExpanded(HTREEITEM item) const;

    // Opens or closes an item as the user would, with TVN_ITEMEXPANDING
    // first; false when the item did not change.
    bool Expand(HTREEITEM item, unsigned action);
    // Makes the item current and selected (TVN_SELCHANGED follows), opening
    // its parents; null clears the selection.
    bool SelectItem(HTREEITEM item);
    bool EnsureVisible(HTREEITEM item);

    CImageList* SetImageList(CImageList* list, int which = TVSIL_NORMAL);
    CImageList* GetImageList(int which = TVSIL_NORMAL) const;
};

// For the control factory: the widget of a template's tree view.
QWidget* CreateTreeViewWidget(const ControlTemplate& c, QWidget* client, CDialog* owner);

} // namespace plat
