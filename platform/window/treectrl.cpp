#include "platform/window/treectrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <map>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "platform/files/casefold.h"
#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"

namespace plat {

namespace {

class TreeWidget;

// One tree item. The text is kept as the bytes it was given, so that a
// folder name that is not valid in the locale's encoding still builds the
// right path; the widget shows a decoded copy.
class TreeItem : public QTreeWidgetItem {
public:
    explicit TreeItem(TreeWidget* tree) : QTreeWidgetItem(QTreeWidgetItem::UserType), m_tree(tree) {}
    ~TreeItem() override;

    TreeWidget* m_tree;
    std::string m_text;
    int m_image = -1;
    int m_selectedImage = -1;
    std::uintptr_t m_data = 0;
    int m_children = 0;
    // Whether the children are in sort order, so that a sorted insertion
    // may search them by halves instead of one by one.
    bool m_childrenSorted = true;
};

class TreeWidget : public QTreeWidget {
public:
    TreeWidget(CDialog* owner, int id, QWidget* parent) : QTreeWidget(parent), m_owner(owner), m_id(id)
    {
        setHeaderHidden(true);
        setColumnCount(1);
        setUniformRowHeights(true);   // a folder of 100,000 subfolders lays out at once
        setSelectionMode(QAbstractItemView::SingleSelection);
        setAnimated(false);
        header()->setStretchLastSection(true);
        connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { OnToggled(i, true); });
        connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) { OnToggled(i, false); });
        connect(this, &QTreeWidget::currentItemChanged, this,
                [this](QTreeWidgetItem* now, QTreeWidgetItem* before) { OnCurrentChanged(now, before); });
    }
    ~TreeWidget() override
    {
        // The items forget themselves while the live set still exists.
        m_dying = true;
        Flush();
        clear();
    }

    // Sorted insertions that land at the end of the same parent are
    // gathered and go into the model in one step: a folder of 100,000
    // subfolders then costs one model update instead of 100,000. Anything
    // that looks at the tree, from the program or from the user, flushes
    // them first.
    QTreeWidgetItem* m_batchParent = nullptr;
    QList<QTreeWidgetItem*> m_batch;
    void Flush()
    {
        if (m_batch.isEmpty())
            return;
        QTreeWidgetItem* parent = m_batchParent;
        QList<QTreeWidgetItem*> items;
        items.swap(m_batch);
        m_batchParent = nullptr;
        parent->insertChildren(parent->childCount(), items);
    }

    CDialog* m_owner;
    int m_id;
    CImageList* m_images = nullptr;
    std::unordered_set<const TreeItem*> m_live;
    bool m_rootSorted = true;
    bool m_dying = false;
    bool m_internalToggle = false;   // our own expand or collapse, not the user's
    int m_siblingHint = -1;          // child index where the last sibling step ended
    std::map<std::pair<int, int>, QIcon> m_icons;

    TreeItem* Live(HTREEITEM h) const
    {
        auto* item = reinterpret_cast<TreeItem*>(h);
        return h && m_live.count(item) ? item : nullptr;
    }
    // TVI_ROOT or a live item as a parent; null otherwise.
    QTreeWidgetItem* ParentOf(HTREEITEM h) const
    {
        if (h == TVI_ROOT || h == nullptr)
            return invisibleRootItem();
        return Live(h);
    }
    bool& SortedFlag(QTreeWidgetItem* parent)
    {
        return parent == invisibleRootItem() ? m_rootSorted : static_cast<TreeItem*>(parent)->m_childrenSorted;
    }
    static const std::string& TextOf(QTreeWidgetItem* item) { return static_cast<TreeItem*>(item)->m_text; }

    void ApplyIcon(TreeItem* item)
    {
        if (!m_images || item->m_image < 0) {
            item->setIcon(0, QIcon());
            return;
        }
        // One icon per pair of images, shared by every item that uses it:
        // the selected image is the icon's Selected mode.
        auto key = std::make_pair(item->m_image, item->m_selectedImage);
        auto it = m_icons.find(key);
        if (it == m_icons.end()) {
            // Each drawing, the sharper one for high-density screens too.
            QIcon icon;
            for (int scale : {1, 2}) {
                QPixmap normal = m_images->GetImage(item->m_image, scale);
                if (!normal.isNull())
                    icon.addPixmap(normal, QIcon::Normal);
                QPixmap selected = m_images->GetImage(item->m_selectedImage, scale);
                if (!normal.isNull() || !selected.isNull())
                    icon.addPixmap(selected.isNull() ? normal : selected, QIcon::Selected);
            }
            it = m_icons.emplace(key, icon).first;
        }
        item->setIcon(0, it->second);
    }
    void ApplyIcons(QTreeWidgetItem* parent)
    {
        for (int i = 0; i < parent->childCount(); ++i) {
            auto* child = static_cast<TreeItem*>(parent->child(i));
            ApplyIcon(child);
            ApplyIcons(child);
        }
    }
    static void ApplyChildren(TreeItem* item)
    {
        item->setChildIndicatorPolicy(item->m_children ? QTreeWidgetItem::ShowIndicator
                                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }

    // Where a sorted insertion goes: before the first sibling whose text
    // sorts after the new one.
    int SortedPosition(QTreeWidgetItem* parent, const std::string& text)
    {
        int n = parent->childCount();
        if (n == 0 || CTreeCtrl::CompareSortText(TextOf(parent->child(n - 1)), text) <= 0) {
            if (SortedFlag(parent) || n == 0)
                return n;
        }
        if (SortedFlag(parent)) {
            int lo = 0, hi = n;
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (CTreeCtrl::CompareSortText(TextOf(parent->child(mid)), text) <= 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        }
        for (int i = 0; i < n; ++i)
            if (CTreeCtrl::CompareSortText(TextOf(parent->child(i)), text) > 0)
                return i;
        return n;
    }
    // After an insertion or a new text: do the item's neighbours still
    // sort around it?
    void CheckOrder(QTreeWidgetItem* parent, int index)
    {
        bool& sorted = SortedFlag(parent);
        if (!sorted)
            return;
        const std::string& text = TextOf(parent->child(index));
        if (index > 0 && CTreeCtrl::CompareSortText(TextOf(parent->child(index - 1)), text) > 0)
            sorted = false;
        if (index + 1 < parent->childCount() && CTreeCtrl::CompareSortText(text, TextOf(parent->child(index + 1))) > 0)
            sorted = false;
    }

    // Returns false when the holder cancelled the change.
    bool NotifyExpanding(TreeItem* item, unsigned action, int code = TVN_ITEMEXPANDING)
    {
        if (!m_owner)
            return true;
        Event e;
        e.kind = EventKind::Notify;
        e.id = m_id;
        e.code = code;
        e.treeItem = item;
        e.action = int(action);
        m_owner->SendEvent(e);
        return e.result == 0;
    }

    void SetExpandedQuietly(TreeItem* item, bool expanded)
    {
        bool old = m_internalToggle;
        m_internalToggle = true;
        item->setExpanded(expanded);
        m_internalToggle = old;
    }

    // Changes an item's state with the notifications around it; the holder
    // may fill the item's children while it is asked.
    bool Toggle(TreeItem* item, bool expand)
    {
        QPointer<TreeWidget> self(this);
        if (!NotifyExpanding(item, expand ? TVE_EXPAND : TVE_COLLAPSE))
            return false;
        if (!self || !Live(reinterpret_cast<HTREEITEM>(item)))
            return false;
        Flush();
        SetExpandedQuietly(item, expand);
        NotifyExpanding(item, expand ? TVE_EXPAND : TVE_COLLAPSE, TVN_ITEMEXPANDED);
        return true;
    }

    bool m_lines = false;

protected:
    bool event(QEvent* ev) override
    {
        Flush();
        return QTreeWidget::event(ev);
    }
    // Taking the focus leaves the selection alone: no item becomes current
    // just because the tree was focused.
    void focusInEvent(QFocusEvent* ev) override
    {
        QWidget::focusInEvent(ev);
        viewport()->update();
    }
    // Dotted lines from each item to its parent and between siblings, under
    // the expand buttons.
    void drawBranches(QPainter* p, const QRect& rect, const QModelIndex& index) const override
    {
        if (m_lines) {
            int indent = indentation();
            int midY = rect.top() + rect.height() / 2;
            int x = rect.right() + 1 - indent / 2;
            QPen pen(palette().color(QPalette::Dark));
            pen.setStyle(Qt::DotLine);
            p->save();
            p->setPen(pen);
            p->drawLine(x, midY, rect.right() + 1 - 2, midY);
            bool above = index.row() > 0 || index.parent().isValid();
            bool below = index.sibling(index.row() + 1, 0).isValid();
            if (above || below)
                p->drawLine(x, above ? rect.top() : midY, x, below ? rect.bottom() : midY);
            for (QModelIndex a = index.parent(); a.isValid(); a = a.parent()) {
                x -= indent;
                if (a.sibling(a.row() + 1, 0).isValid())
                    p->drawLine(x, rect.top(), x, rect.bottom());
            }
            p->restore();
        }
        QTreeWidget::drawBranches(p, rect, index);
    }
    bool viewportEvent(QEvent* ev) override
    {
        Flush();
        return QTreeWidget::viewportEvent(ev);
    }

private:
    // Qt reports a change the user made only after the fact: undo it, ask
    // the holder, and make it again when allowed.
    void OnToggled(const QModelIndex& index, bool expanded)
    {
        if (m_internalToggle || m_dying)
            return;
        auto* item = static_cast<TreeItem*>(itemFromIndex(index));
        if (!item)
            return;
        SetExpandedQuietly(item, !expanded);
        QPointer<TreeWidget> self(this);
        if (!Toggle(item, expanded) || !self || !expanded || !Live(reinterpret_cast<HTREEITEM>(item)))
            return;
        // An item the user expands shows as many of its children as fit,
        // and stays in view itself.
        if (int n = item->childCount(); n > 0) {
            scrollToItem(item->child(n - 1), EnsureVisible);
            scrollToItem(item, EnsureVisible);
        }
    }
    void OnCurrentChanged(QTreeWidgetItem* now, QTreeWidgetItem* before)
    {
        if (m_dying || !m_owner)
            return;
        Event e;
        e.kind = EventKind::Notify;
        e.id = m_id;
        e.code = TVN_SELCHANGED;
        e.treeItem = static_cast<TreeItem*>(now);
        e.treeItemOld = static_cast<TreeItem*>(before);
        m_owner->SendEvent(e);
    }
};

TreeItem::~TreeItem()
{
    if (m_tree)
        m_tree->m_live.erase(this);
}

using TV = TreeWidget;

// fn(tree) with every gathered insertion in place.
template <class F, class R = std::invoke_result_t<F&, TV&>>
R OnTree(const CWnd* w, std::type_identity_t<R> fallback, F&& fn)
{
    return OnWidget<TV>(w, std::move(fallback), [&](TV& tv) -> R {
        tv.Flush();
        return fn(tv);
    });
}

// fn(tree, item) for the live item of a handle; a handle that names none
// answers `fallback`.
template <class F, class R = std::invoke_result_t<F&, TV&, TreeItem&>>
R OnItem(const CWnd* w, HTREEITEM h, std::type_identity_t<R> fallback, F&& fn)
{
    return OnTree(w, fallback, [&](TV& tv) -> R {
        if (TreeItem* item = tv.Live(h))
            return fn(tv, *item);
        return fallback;
    });
}

HTREEITEM H(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(static_cast<TreeItem*>(item)); }

} // namespace

int CTreeCtrl::CompareSortText(std::string_view a, std::string_view b) { return CompareNoCase(a, b); }

HTREEITEM CTreeCtrl::InsertItem(const TreeItemSpec& spec, HTREEITEM parent, HTREEITEM after)
{
    // Not flushed first: a sorted insertion at the end joins the gathered ones.
    return OnWidget<TV>(this, nullptr, [&](TV& tv) -> HTREEITEM {
        QTreeWidgetItem* p = tv.ParentOf(parent);
        if (!p)
            return nullptr;
        auto make = [&] {
            auto* item = new TreeItem(&tv);
            item->m_text = spec.text;
            item->m_image = spec.image;
            item->m_selectedImage = spec.selectedImage;
            item->m_data = spec.data;
            item->m_children = spec.children;
            item->setText(0, ToQt(spec.text));
            tv.ApplyIcon(item);
            TreeWidget::ApplyChildren(item);
            tv.m_live.insert(item);
            return item;
        };
        // Another item for the end of the gathered ones.
        if (after == TVI_SORT && !tv.m_batch.isEmpty() && tv.m_batchParent == p &&
            CTreeCtrl::CompareSortText(TreeWidget::TextOf(tv.m_batch.back()), spec.text) <= 0) {
            TreeItem* item = make();
            tv.m_batch.append(item);
            return H(item);
        }
        tv.Flush();
        int pos;
        if (after == TVI_SORT) {
            pos = tv.SortedPosition(p, spec.text);
        } else if (after == TVI_FIRST) {
            pos = 0;
        } else if (after == TVI_LAST || after == nullptr) {
            pos = p->childCount();
        } else {
            TreeItem* sibling = tv.Live(after);
            if (!sibling || sibling->parent() != (p == tv.invisibleRootItem() ? nullptr : p))
                return nullptr;
            pos = p->indexOfChild(sibling) + 1;
        }
        TreeItem* item = make();
        if (after == TVI_SORT && pos == p->childCount() && tv.SortedFlag(p)) {
            tv.m_batchParent = p;
            tv.m_batch.append(item);
            return H(item);
        }
        p->insertChild(pos, item);
        if (after != TVI_SORT)
            tv.CheckOrder(p, pos);
        return H(item);
    });
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after)
{
    TreeItemSpec spec;
    spec.text = text;
    return InsertItem(spec, parent, after);
}

bool CTreeCtrl::DeleteItem(HTREEITEM h)
{
    if (h == TVI_ROOT)
        return DeleteAllItems();
    return OnItem(this, h, false, [](TV&, TreeItem& item) {
        delete &item;   // takes its subtree with it and leaves its parent
        return true;
    });
}

bool CTreeCtrl::DeleteAllItems()
{
    return OnTree(this, false, [](TV& tv) {
        tv.clear();
        tv.m_rootSorted = true;
        return true;
    });
}

unsigned CTreeCtrl::GetCount() const
{
    return OnTree(this, 0u, [](TV& tv) { return unsigned(tv.m_live.size()); });
}

HTREEITEM CTreeCtrl::GetRootItem() const { return GetChildItem(TVI_ROOT); }

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM h) const
{
    return OnTree(this, nullptr, [&](TV& tv) {
        QTreeWidgetItem* p = tv.ParentOf(h);
        return p && p->childCount() ? H(p->child(0)) : nullptr;
    });
}

namespace {
HTREEITEM Sibling(const CWnd* w, HTREEITEM h, int step)
{
    return OnItem(w, h, nullptr, [&](TV& tv, TreeItem& item) -> HTREEITEM {
        QTreeWidgetItem* p = item.parent() ? item.parent() : tv.invisibleRootItem();
        // Walks go sibling by sibling, and Qt finds a child's index by a
        // linear search: try where the last step ended first.
        int i = tv.m_siblingHint;
        if (i < 0 || i >= p->childCount() || p->child(i) != &item)
            i = p->indexOfChild(&item);
        i += step;
        if (i < 0 || i >= p->childCount())
            return nullptr;
        tv.m_siblingHint = i;
        return H(p->child(i));
    });
}
} // namespace

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM h) const { return Sibling(this, h, 1); }
HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM h) const { return Sibling(this, h, -1); }

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM h) const
{
    return OnItem(this, h, nullptr,
                  [](TV&, TreeItem& item) { return item.parent() ? H(item.parent()) : nullptr; });
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    return OnTree(this, nullptr, [](TV& tv) { return tv.currentItem() ? H(tv.currentItem()) : nullptr; });
}

std::string CTreeCtrl::GetItemText(HTREEITEM h) const
{
    return OnItem(this, h, std::string(), [](TV&, TreeItem& item) { return item.m_text; });
}

bool CTreeCtrl::SetItemText(HTREEITEM h, const std::string& text)
{
    return OnItem(this, h, false, [&](TV& tv, TreeItem& item) {
        item.m_text = text;
        item.setText(0, ToQt(text));
        QTreeWidgetItem* p = item.parent() ? item.parent() : tv.invisibleRootItem();
        tv.CheckOrder(p, p->indexOfChild(&item));
        return true;
    });
}

bool CTreeCtrl::GetItemImage(HTREEITEM h, int& image, int& selectedImage) const
{
    return OnItem(this, h, false, [&](TV&, TreeItem& item) {
        image = item.m_image;
        selectedImage = item.m_selectedImage;
        return true;
    });
}

bool CTreeCtrl::SetItemImage(HTREEITEM h, int image, int selectedImage)
{
    return OnItem(this, h, false, [&](TV& tv, TreeItem& item) {
        item.m_image = image;
        item.m_selectedImage = selectedImage;
        tv.ApplyIcon(&item);
        return true;
    });
}

std::uintptr_t CTreeCtrl::GetItemData(HTREEITEM h) const
{
    return OnItem(this, h, 0, [](TV&, TreeItem& item) { return item.m_data; });
}

bool CTreeCtrl::SetItemData(HTREEITEM h, std::uintptr_t data)
{
    return OnItem(this, h, false, [&](TV&, TreeItem& item) {
        item.m_data = data;
        return true;
    });
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM h) const
{
    return OnItem(this, h, false,
                  [](TV&, TreeItem& item) { return item.m_children != 0 || item.childCount() > 0; });
}

bool CTreeCtrl::SetItemChildren(HTREEITEM h, int children)
{
    return OnItem(this, h, false, [&](TV&, TreeItem& item) {
        item.m_children = children;
        TreeWidget::ApplyChildren(&item);
        return true;
    });
}

bool CTreeCtrl::IsExpanded(HTREEITEM h) const
{
    return OnItem(this, h, false, [](TV&, TreeItem& item) { return item.isExpanded(); });
}

bool CTreeCtrl::Expand(HTREEITEM h, unsigned action)
{
    return OnItem(this, h, false, [&](TV& tv, TreeItem& item) {
        bool expand = action == TVE_TOGGLE ? !item.isExpanded() : action == TVE_EXPAND;
        if (action != TVE_EXPAND && action != TVE_COLLAPSE && action != TVE_TOGGLE)
            return false;
        if (item.isExpanded() == expand)
            return false;
        // An item with neither children nor the flag has nothing to open.
        if (expand && item.m_children == 0 && item.childCount() == 0)
            return false;
        return tv.Toggle(&item, expand);
    });
}

bool CTreeCtrl::SelectItem(HTREEITEM h)
{
    return OnTree(this, false, [&](TV& tv) {
        if (!h) {
            tv.setCurrentItem(nullptr);
            return true;
        }
        TreeItem* item = tv.Live(h);
        if (!item)
            return false;
        QPointer<TreeWidget> self(&tv);
        tv.setCurrentItem(item);
        if (self && tv.Live(h))
            EnsureVisible(h);
        return true;
    });
}

bool CTreeCtrl::EnsureVisible(HTREEITEM h)
{
    return OnItem(this, h, false, [&](TV& tv, TreeItem& item) {
        // Parents are opened as the user would open them, outermost first.
        std::vector<TreeItem*> chain;
        for (QTreeWidgetItem* p = item.parent(); p; p = p->parent())
            chain.push_back(static_cast<TreeItem*>(p));
        QPointer<TreeWidget> self(&tv);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (!self || !tv.Live(reinterpret_cast<HTREEITEM>(*it)))
                return false;
            if (!(*it)->isExpanded())
                tv.Toggle(*it, true);
        }
        if (!self || !tv.Live(h))
            return false;
        tv.scrollToItem(&item);
        return true;
    });
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which)
{
    return OnTree(this, nullptr, [&](TV& tv) -> CImageList* {
        if (which != TVSIL_NORMAL)
            return nullptr;
        CImageList* old = tv.m_images;
        tv.m_images = list;
        tv.m_icons.clear();
        if (list)
            tv.setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
        tv.ApplyIcons(tv.invisibleRootItem());
        return old;
    });
}

CImageList* CTreeCtrl::GetImageList(int which) const
{
    return OnTree(this, nullptr, [&](TV& tv) { return which == TVSIL_NORMAL ? tv.m_images : nullptr; });
}

QWidget* CreateTreeViewWidget(const ControlTemplate& c, QWidget* client, CDialog* owner)
{
    auto* tv = new TreeWidget(owner, c.id, client);
    tv->setRootIsDecorated((c.style & CS_HASBUTTONS) != 0);
    tv->m_lines = (c.style & CS_HASLINES) != 0;
    tv->setItemsExpandable(true);
    tv->setExpandsOnDoubleClick(true);
    if (c.style & CS_BORDER)
        tv->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        tv->setFrameStyle(QFrame::NoFrame);
    tv->setFocusPolicy(c.style & CS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus);
    return tv;
}

} // namespace plat
