// The list view in report mode: rows with columns and small images, file
// drops and row drags, over a QTreeWidget without a tree.
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/controls_p.h"
#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"
#include "platform/window/wnd.h"

namespace plat {

namespace {

// The image index of a row, kept with its first column.
constexpr int kImageRole = Qt::UserRole + 1;

// The virtual key of a Qt key the list reports to its dialog; 0 for others.
int QtKeyToVirtualKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_F5: return VK_F5;
    default:
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
            return key;
        return 0;
    }
}

// The local files a drag carries, as host paths; empty when it carries none.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

// A report-mode list view: rows with columns and small images; it reports
// clicks, double clicks and keys to its dialog, a key before acting on it.
class ListViewWidget : public QTreeWidget {
public:
    ListViewWidget(CDialog* owner, int id, QWidget* parent) : QTreeWidget(parent), m_owner(owner), m_id(id)
    {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setItemsExpandable(false);
        setAllColumnsShowFocus(true);
        setSortingEnabled(false);
        setColumnCount(0);
        setHeaderLabels({});
        header()->setStretchLastSection(false);
        header()->setSectionsMovable(false);
        setIconSize(QSize(18, 18));
    }

    CDialog* m_owner;
    int m_id;
    std::vector<int> m_formats;
    CImageList* m_smallImages = nullptr;
    int m_selectionMark = -1;
    std::function<void(std::vector<std::string>)> m_onDrop;
    std::function<std::vector<std::string>()> m_dragPaths;

    void ApplyImage(QTreeWidgetItem* item, int image)
    {
        item->setData(0, kImageRole, image);
        if (m_smallImages && image >= 0 && image < m_smallImages->GetImageCount())
            item->setIcon(0, m_smallImages->GetIcon(image));
        else
            item->setIcon(0, QIcon());
    }

    // Right-aligned columns align the row's texts too.
    void AlignTexts(QTreeWidgetItem* item) const
    {
        for (size_t c = 0; c < m_formats.size(); ++c)
            if (m_formats[c] == LVCFMT_RIGHT)
                item->setTextAlignment(int(c), Qt::AlignRight | Qt::AlignVCenter);
    }

protected:
    // Drops are taken as a copy: the files stay where they are.
    void dragEnterEvent(QDragEnterEvent* ev) override
    {
        if (m_onDrop && ev->source() != this && !DroppedFiles(ev->mimeData()).empty()) {
            ev->setDropAction(Qt::CopyAction);
            ev->accept();
        } else {
            ev->ignore();
        }
    }

    void dragMoveEvent(QDragMoveEvent* ev) override
    {
        if (m_onDrop && ev->source() != this) {
            ev->setDropAction(Qt::CopyAction);
            ev->accept();
        } else {
            ev->ignore();
        }
    }

    void dropEvent(QDropEvent* ev) override
    {
        std::vector<std::string> paths = DroppedFiles(ev->mimeData());
        if (!m_onDrop || ev->source() == this || paths.empty()) {
            ev->ignore();
            return;
        }
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
        // Handled after the drag has ended: the handler may ask the user, and
        // the program that started the drag must not wait on that.
        QTimer::singleShot(0, this, [this, paths = std::move(paths)]() mutable {
            if (m_onDrop)
                m_onDrop(std::move(paths));
        });
    }

    void startDrag(Qt::DropActions) override
    {
        const std::vector<std::string> paths = m_dragPaths ? m_dragPaths() : std::vector<std::string>{};
        if (paths.empty())
            return;
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p))));
        auto* data = new QMimeData;
        data->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }

    void keyPressEvent(QKeyEvent* ev) override
    {
        int vk = QtKeyToVirtualKey(ev->key());
        QPointer<ListViewWidget> self(this);
        if (vk && vk != VK_RETURN && vk != VK_ESCAPE && vk != VK_TAB)
            Notify(LVN_KEYDOWN, -1, vk);
        if (!self)
            return;
        if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter || ev->key() == Qt::Key_Escape) {
            ev->ignore();   // the dialog's keys
            return;
        }
        QTreeWidget::keyPressEvent(ev);
    }

    void mouseReleaseEvent(QMouseEvent* ev) override
    {
        QTreeWidget::mouseReleaseEvent(ev);
        NotifyClick(ev, NM_CLICK);
    }

    void mouseDoubleClickEvent(QMouseEvent* ev) override
    {
        QTreeWidget::mouseDoubleClickEvent(ev);
        NotifyClick(ev, NM_DBLCLK);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTreeWidget::currentChanged(current, previous);
        if (current.isValid())
            m_selectionMark = current.row();
    }

private:
    // A left click tells the row under the mouse, -1 for none.
    void NotifyClick(QMouseEvent* ev, int code)
    {
        if (ev->button() != Qt::LeftButton)
            return;
        QModelIndex idx = indexAt(ev->position().toPoint());
        Notify(code, idx.isValid() ? idx.row() : -1);
    }

    void Notify(int code, int item, int key = 0)
    {
        if (!m_owner)
            return;
        Event e;
        e.kind = EventKind::Notify;
        e.id = m_id;
        e.code = code;
        e.item = item;
        e.key = key;
        m_owner->SendEvent(e);
    }
};

using LV = ListViewWidget;

} // namespace

QWidget* CreateListViewWidget(const ControlTemplate& c, QWidget* client, CDialog* owner)
{
    auto* lv = new ListViewWidget(owner, c.id, client);
    lv->setSelectionMode(c.style & CS_SINGLESELECT ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    if (c.style & CS_BORDER)
        lv->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return lv;
}

int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width)
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        if (col < 0)
            return -1;
        int n = lv.columnCount();
        col = std::min(col, n);
        QTreeWidgetItem* hdr = lv.headerItem();
        QStringList labels;
        for (int i = 0; i < n; ++i)
            labels << hdr->text(i);
        labels.insert(col, ToQt(heading));
        std::vector<int> widths;
        for (int i = 0; i < n; ++i)
            widths.push_back(lv.columnWidth(i));
        widths.insert(widths.begin() + col, width < 0 ? 100 : width);
        lv.m_formats.insert(lv.m_formats.begin() + col, format);
        lv.setColumnCount(n + 1);
        lv.setHeaderLabels(labels);
        for (int i = 0; i <= n; ++i) {
            lv.setColumnWidth(i, widths[size_t(i)]);
            Qt::Alignment a = lv.m_formats[size_t(i)] == LVCFMT_RIGHT    ? Qt::AlignRight
                              : lv.m_formats[size_t(i)] == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft;
            lv.headerItem()->setTextAlignment(i, a | Qt::AlignVCenter);
        }
        return col;
    });
}

int CListCtrl::InsertItem(int index, const std::string& text, int image)
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        if (index < 0)
            return -1;
        index = std::min(index, lv.topLevelItemCount());
        auto* item = new QTreeWidgetItem;
        item->setText(0, ToQt(text));
        lv.AlignTexts(item);
        lv.ApplyImage(item, image);
        lv.insertTopLevelItem(index, item);
        if (lv.m_selectionMark >= index)
            ++lv.m_selectionMark;
        return index;
    });
}

bool CListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        QTreeWidgetItem* it = lv.topLevelItem(item);
        if (!it || subItem < 0 || subItem >= std::max(1, lv.columnCount()))
            return false;
        it->setText(subItem, ToQt(text));
        return true;
    });
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    return OnWidget<LV>(this, std::string(), [&](LV& lv) {
        QTreeWidgetItem* it = lv.topLevelItem(item);
        return it ? FromQt(it->text(subItem)) : std::string();
    });
}

int CListCtrl::GetItemImage(int item) const
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        QTreeWidgetItem* it = lv.topLevelItem(item);
        return it ? it->data(0, kImageRole).toInt() : -1;
    });
}

int CListCtrl::GetItemCount() const
{
    return OnWidget<LV>(this, 0, [](LV& lv) { return lv.topLevelItemCount(); });
}

bool CListCtrl::DeleteItem(int item)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        if (!lv.topLevelItem(item))
            return false;
        delete lv.takeTopLevelItem(item);
        if (lv.m_selectionMark == item)
            lv.m_selectionMark = -1;
        else if (lv.m_selectionMark > item)
            --lv.m_selectionMark;
        return true;
    });
}

bool CListCtrl::DeleteAllItems()
{
    return OnWidget<LV>(this, false, [](LV& lv) {
        lv.clear();
        lv.m_selectionMark = -1;
        return true;
    });
}

unsigned CListCtrl::GetSelectedCount() const
{
    return OnWidget<LV>(this, 0u, [](LV& lv) { return unsigned(lv.selectionModel()->selectedRows().size()); });
}

int CListCtrl::GetNextItem(int start, unsigned flags) const
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        int n = lv.topLevelItemCount();
        for (int i = std::max(0, start + 1); i < n; ++i) {
            QTreeWidgetItem* it = lv.topLevelItem(i);
            if ((flags & LVNI_SELECTED) && !it->isSelected())
                continue;
            if ((flags & LVNI_FOCUSED) && lv.currentItem() != it)
                continue;
            return i;
        }
        return -1;
    });
}

bool CListCtrl::SetItemState(int item, bool selected)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        QTreeWidgetItem* it = lv.topLevelItem(item);
        if (!it)
            return false;
        it->setSelected(selected);
        return true;
    });
}

int CListCtrl::GetSelectionMark() const
{
    return OnWidget<LV>(this, -1, [](LV& lv) { return lv.m_selectionMark; });
}

int CListCtrl::SetSelectionMark(int item)
{
    return OnWidget<LV>(this, -1, [&](LV& lv) { return std::exchange(lv.m_selectionMark, item); });
}

void CListCtrl::AcceptFileDrops(std::function<void(std::vector<std::string>)> onDrop)
{
    OnWidget<LV>(this, [&](LV& lv) {
        lv.m_onDrop = std::move(onDrop);
        lv.setAcceptDrops(bool(lv.m_onDrop));
        lv.viewport()->setAcceptDrops(bool(lv.m_onDrop));
        lv.setDropIndicatorShown(false);
    });
}

void CListCtrl::EnableRowDrag(std::function<std::vector<std::string>()> paths)
{
    OnWidget<LV>(this, [&](LV& lv) {
        lv.m_dragPaths = std::move(paths);
        lv.setDragEnabled(bool(lv.m_dragPaths));
        lv.setDragDropMode(lv.m_onDrop ? QAbstractItemView::DragDrop : QAbstractItemView::DragOnly);
    });
}

bool CListCtrl::EnsureVisible(int item)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        QTreeWidgetItem* it = lv.topLevelItem(item);
        if (!it)
            return false;
        lv.scrollToItem(it);
        return true;
    });
}

int CListCtrl::GetColumnCount() const
{
    return OnWidget<LV>(this, 0, [](LV& lv) { return lv.columnCount(); });
}

int CListCtrl::GetColumnWidth(int col) const
{
    return OnWidget<LV>(this, 0, [&](LV& lv) { return col < lv.columnCount() ? lv.columnWidth(col) : 0; });
}

std::string CListCtrl::GetColumnText(int col) const
{
    return OnWidget<LV>(this, std::string(), [&](LV& lv) {
        return col < lv.columnCount() ? FromQt(lv.headerItem()->text(col)) : std::string();
    });
}

int CListCtrl::GetColumnFormat(int col) const
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        return col >= 0 && size_t(col) < lv.m_formats.size() ? lv.m_formats[size_t(col)] : -1;
    });
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    return OnWidget<LV>(this, nullptr, [&](LV& lv) -> CImageList* {
        if (which != LVSIL_SMALL)
            return nullptr;
        CImageList* old = lv.m_smallImages;
        lv.m_smallImages = list;
        if (list)
            lv.setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
        for (int i = 0; i < lv.topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = lv.topLevelItem(i);
            lv.ApplyImage(it, it->data(0, kImageRole).toInt());
        }
        return old;
    });
}

CImageList* CListCtrl::GetImageList(int which) const
{
    return OnWidget<LV>(this, nullptr,
                        [&](LV& lv) { return which == LVSIL_SMALL ? lv.m_smallImages : nullptr; });
}

int CListCtrl::InsertItems(int index, const std::vector<Row>& rows)
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        if (index < 0)
            return -1;
        index = std::min(index, lv.topLevelItemCount());
        // One icon per image, shared by every row that shows it.
        std::vector<QIcon> icons;
        if (lv.m_smallImages)
            for (int i = 0; i < lv.m_smallImages->GetImageCount(); ++i)
                icons.push_back(lv.m_smallImages->GetIcon(i));
        const int columns = std::max(1, lv.columnCount());
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(rows.size()));
        for (const Row& row : rows) {
            auto* item = new QTreeWidgetItem;
            for (int c = 0; c < columns && size_t(c) < row.texts.size(); ++c)
                item->setText(c, ToQt(row.texts[size_t(c)]));
            lv.AlignTexts(item);
            item->setData(0, kImageRole, row.image);
            if (row.image >= 0 && size_t(row.image) < icons.size())
                item->setIcon(0, icons[size_t(row.image)]);
            items.append(item);
        }
        lv.insertTopLevelItems(index, items);
        if (lv.m_selectionMark >= index)
            lv.m_selectionMark += int(rows.size());
        return index;
    });
}

int CListCtrl::DeleteItems(std::vector<int> items)
{
    return OnWidget<LV>(this, 0, [&](LV& lv) {
        const int n = lv.topLevelItemCount();
        std::vector<char> drop(size_t(n), 0);
        int count = 0;
        for (int i : items)
            if (i >= 0 && i < n && !drop[size_t(i)])
                drop[size_t(i)] = 1, ++count;
        if (count == 0)
            return 0;
        // Taking every row out and putting the kept ones back is one model
        // reset; removing rows one by one shifts the rest each time.
        const int oldMark = lv.m_selectionMark;
        std::vector<char> selected(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            selected[size_t(i)] = lv.topLevelItem(i)->isSelected();
        QList<QTreeWidgetItem*> all = lv.invisibleRootItem()->takeChildren();
        QList<QTreeWidgetItem*> kept;
        int mark = -1;
        for (int i = 0; i < n; ++i) {
            if (drop[size_t(i)]) {
                delete all[i];
                continue;
            }
            if (i == oldMark)
                mark = int(kept.size());
            kept.append(all[i]);
        }
        lv.insertTopLevelItems(0, kept);
        for (int i = 0, k = 0; i < n; ++i)
            if (!drop[size_t(i)]) {
                if (selected[size_t(i)])
                    kept[k]->setSelected(true);
                ++k;
            }
        lv.m_selectionMark = mark;
        return count;
    });
}

} // namespace plat
