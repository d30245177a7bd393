// The list view in report mode: rows with columns and small images, file
// drops and row drags, over a QTreeView without a tree.
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <climits>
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

// The virtual key of a Qt key the list reports to its dialog; 0 for others.
int QtKeyToVirtualKey(int key)
{
    // Maps navigation and editing keys to virtual keys. Return and Enter both give VK_RETURN, and
    // any key not listed gives 0, which the list does not report.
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
        // Qt's codes for A to Z and 0 to 9 are their upper-case ASCII values, so they are returned
        // unchanged.
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
            return key;
        return 0;
    }
}

// The local files a drag carries, as host paths; empty when it carries none.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> paths;
    // No data or no URLs gives an empty result, and URLs that are not local files are skipped, so
    // a drag of web links alone yields nothing.
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        // encodeName gives the path as 8-bit bytes in the local file-name encoding; startDrag
        // turns them back with decodeName.
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

// The rows of a list view, held in one vector: a row is its texts (the
// program's bytes, turned into Qt text only when shown) and its image.
// A folder of 100,000 pictures is 100,000 rows; an item object per row
// made the list itself the slowest part of opening such a folder.
class ListModel : public QAbstractTableModel {
public:
    using Item = CListCtrl::Row;   // texts by column, from the first

    // Row i of the view is m_rows[i]. Insertions and removals go through the methods below so that
    // the view hears of each change.
    std::vector<Item> m_rows;
    std::vector<std::string> m_headings;   // by column
    std::vector<int> m_formats;            // by column: LVCFMT_*
    std::vector<QIcon> m_icons;            // by image index

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headings.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Rows past the end give an empty value instead of reading outside the vector.
        if (!index.isValid() || size_t(index.row()) >= m_rows.size())
            return {};
        const Item& item = m_rows[size_t(index.row())];
        const size_t column = size_t(index.column());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // A row may hold fewer texts than there are columns, and the rest show blank: texts
            // {"a"} in three columns fill only the first.
            if (column < item.texts.size())
                return ToQt(item.texts[column]);
            return {};
        case Qt::DecorationRole:
            // Only the first column shows an image; an index of -1, or one past the current icons,
            // shows none.
            if (column == 0 && item.image >= 0 && size_t(item.image) < m_icons.size())
                return m_icons[size_t(item.image)];
            return {};
        case Qt::TextAlignmentRole:
            // Right-aligned columns align the row's texts too.
            if (column < m_formats.size() && m_formats[column] == LVCFMT_RIGHT)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || size_t(section) >= m_headings.size())
            return {};
        if (role == Qt::DisplayRole)
            return ToQt(m_headings[size_t(section)]);
        if (role == Qt::TextAlignmentRole) {
            // m_formats has one entry per heading because InsertColumn inserts into both, so the
            // index checked against m_headings is valid here too.
            const int format = m_formats[size_t(section)];
            const Qt::Alignment a = format == LVCFMT_RIGHT    ? Qt::AlignRight
                                    : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
            return QVariant::fromValue(a | Qt::AlignVCenter);
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
               | Qt::ItemNeverHasChildren;
    }

    bool HasRow(int row) const { return row >= 0 && size_t(row) < m_rows.size(); }

    void InsertColumn(int col, std::string heading, int format)
    {
        beginInsertColumns({}, col, col);
        m_headings.insert(m_headings.begin() + col, std::move(heading));
        m_formats.insert(m_formats.begin() + col, format);
        endInsertColumns();
    }

    void InsertRows(int index, std::vector<Item> items)
    {
        // An empty batch returns early, because beginInsertRows with last below first would be an
        // invalid range.
        if (items.empty())
            return;
        beginInsertRows({}, index, index + int(items.size()) - 1);
        m_rows.insert(m_rows.begin() + index, std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
        endInsertRows();
    }

    void RemoveRow(int row)
    {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }

    // Every row out at once, or only those `drop` marks: one reset of the
    // view rather than one change per row.
    void RemoveRows(const std::vector<char>* drop)
    {
        // A reset also clears the view's selection and current index, so callers that keep a
        // selection must restore it afterwards.
        beginResetModel();
        if (drop) {
            // drop holds one flag per row. erase_if visits the rows in order, once each, so the
            // counter i stays in step with the row being tested.
            size_t i = 0;
            std::erase_if(m_rows, [&](const Item&) { return (*drop)[i++] != 0; });
        } else {
            m_rows.clear();
        }
        endResetModel();
    }

    // Tells the view that rows top..bottom changed in one column.
    void Changed(int top, int bottom, int column, int role)
    {
        emit dataChanged(index(top, column), index(bottom, column), {role});
    }

    void SetIcons(std::vector<QIcon> icons)
    {
        m_icons = std::move(icons);
        // Rows keep their image indexes, and the whole first column is redrawn so that each row
        // picks up its icon from the new vector.
        if (!m_rows.empty())
            Changed(0, int(m_rows.size()) - 1, 0, Qt::DecorationRole);
    }
};

// A report-mode list view: rows with columns and small images; it reports
// clicks, double clicks and keys to its dialog, a key before acting on it.
class ListViewWidget : public QTreeView {
public:
    // The model is a member, so it lives exactly as long as the view. Uniform row heights spare
    // measuring each row, and sorting stays off so that view rows keep matching m_rows.
    ListViewWidget(CDialog* owner, int id, QWidget* parent) : QTreeView(parent), m_owner(owner), m_id(id)
    {
        setModel(&m_model);
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setItemsExpandable(false);
        setAllColumnsShowFocus(true);
        setSortingEnabled(false);
        header()->setStretchLastSection(false);
        header()->setSectionsMovable(false);
        setIconSize(QSize(18, 18));
    }

    // The dialog that receives this list's notifications; a null owner makes Notify do nothing.
    CDialog* m_owner;
    int m_id;
    ListModel m_model;
    // Not owned; only its image size and icons are used, and they are read when SetImageList is
    // called.
    CImageList* m_smallImages = nullptr;
    // The row last made current, or the one given to SetSelectionMark; -1 for none. Row inserts
    // and deletes move it along with its row.
    int m_selectionMark = -1;
    std::function<void(std::vector<std::string>)> m_onDrop;
    std::function<std::vector<std::string>()> m_dragPaths;

    QModelIndex Index(int row) const { return m_model.index(row, 0); }
    bool IsSelected(int row) const { return selectionModel()->isSelected(Index(row)); }

protected:
    // Drops are taken as a copy: the files stay where they are.
    void dragEnterEvent(QDragEnterEvent* ev) override
    {
        // A drag started from this list itself is refused, as is one carrying no local files.
        if (m_onDrop && ev->source() != this && !DroppedFiles(ev->mimeData()).empty()) {
            ev->setDropAction(Qt::CopyAction);
            ev->accept();
        } else {
            ev->ignore();
        }
    }

    void dragMoveEvent(QDragMoveEvent* ev) override
    {
        // Files are not checked again here, because Qt sends move events only after dragEnterEvent
        // has accepted the drag.
        if (m_onDrop && ev->source() != this) {
            ev->setDropAction(Qt::CopyAction);
            ev->accept();
        } else {
            ev->ignore();
        }
    }

    void dropEvent(QDropEvent* ev) override
    {
        // The paths are copied out now, since the timer runs after the drop event and its mime
        // data are gone.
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
            // m_onDrop is tested again because it may have been cleared between the drop and the
            // timer; the timer's context object stops the call if the list is destroyed first.
            if (m_onDrop)
                m_onDrop(std::move(paths));
        });
    }

    void startDrag(Qt::DropActions) override
    {
        // Qt's offered actions are ignored. The drag carries the callback's paths as file URLs,
        // not model rows, and offers copy only; with no paths, no drag starts.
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
        // exec runs until the drop ends; the drag is parented to the list and takes the mime data.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }

    void keyPressEvent(QKeyEvent* ev) override
    {
        int vk = QtKeyToVirtualKey(ev->key());
        // The dialog hears the key before the list acts on it and may destroy the list meanwhile;
        // self turns null then, and the key is dropped.
        QPointer<ListViewWidget> self(this);
        // Return, Escape and Tab are not reported: they belong to the dialog or to focus movement.
        if (vk && vk != VK_RETURN && vk != VK_ESCAPE && vk != VK_TAB)
            Notify(LVN_KEYDOWN, -1, vk);
        if (!self)
            return;
        if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter || ev->key() == Qt::Key_Escape) {
            ev->ignore();   // the dialog's keys
            return;
        }
        QTreeView::keyPressEvent(ev);
    }

    void mouseReleaseEvent(QMouseEvent* ev) override
    {
        // The base class runs first, so the selection already reflects the click when the dialog
        // is told.
        QTreeView::mouseReleaseEvent(ev);
        NotifyClick(ev, NM_CLICK);
    }

    void mouseDoubleClickEvent(QMouseEvent* ev) override
    {
        QTreeView::mouseDoubleClickEvent(ev);
        NotifyClick(ev, NM_DBLCLK);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QTreeView::currentChanged(current, previous);
        if (current.isValid())
            m_selectionMark = current.row();
    }

private:
    // A left click tells the row under the mouse, -1 for none.
    void NotifyClick(QMouseEvent* ev, int code)
    {
        // Only the left button notifies; a release away from any row still notifies, with item -1.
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
        // A negative col fails with -1, and a col past the end is clamped so the column is
        // appended.
        if (col < 0)
            return -1;
        // Every current width is saved, the new one goes in at col, and all widths are set again,
        // so each old column keeps its width at its new position: {80, 60} with width -1 at col 1
        // become {80, 100, 60}.
        const int n = lv.m_model.columnCount();
        col = std::min(col, n);
        std::vector<int> widths;
        for (int i = 0; i < n; ++i)
            widths.push_back(lv.columnWidth(i));
        widths.insert(widths.begin() + col, width < 0 ? 100 : width);
        lv.m_model.InsertColumn(col, heading, format);
        for (int i = 0; i <= n; ++i)
            lv.setColumnWidth(i, widths[size_t(i)]);
        return col;
    });
}

int CListCtrl::InsertItem(int index, const std::string& text, int image)
{
    // The text fills only the first column; the result is the index where the row went, or -1.
    std::vector<Row> rows(1);
    rows[0].texts = {text};
    rows[0].image = image;
    return InsertItems(index, std::move(rows));
}

bool CListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    // True only when the row exists and subItem is within the columns.
    return SetItemTexts(subItem, {{item, text}}) == 1;
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    return OnWidget<LV>(this, std::string(), [&](LV& lv) {
        // Missing rows, negative subItems and texts the row never got all read as an empty string.
        if (!lv.m_model.HasRow(item) || subItem < 0)
            return std::string();
        const std::vector<std::string>& texts = lv.m_model.m_rows[size_t(item)].texts;
        return size_t(subItem) < texts.size() ? texts[size_t(subItem)] : std::string();
    });
}

int CListCtrl::GetItemImage(int item) const
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        return lv.m_model.HasRow(item) ? lv.m_model.m_rows[size_t(item)].image : -1;
    });
}

int CListCtrl::GetItemCount() const
{
    return OnWidget<LV>(this, 0, [](LV& lv) { return lv.m_model.rowCount(); });
}

bool CListCtrl::DeleteItem(int item)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        if (!lv.m_model.HasRow(item))
            return false;
        lv.m_model.RemoveRow(item);
        // The mark follows its row: deleting row 2 moves a mark of 5 to 4, and deleting the marked
        // row clears it to -1.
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
        lv.m_model.RemoveRows(nullptr);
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
        const int n = lv.m_model.rowCount();
        const QModelIndex current = lv.currentIndex();
        // The search begins just after start, so -1 begins at row 0 and start itself is never
        // returned. Each flag given must hold, and with no flags the next row is taken.
        for (int i = std::max(0, start + 1); i < n; ++i) {
            if ((flags & LVNI_SELECTED) && !lv.IsSelected(i))
                continue;
            if ((flags & LVNI_FOCUSED) && !(current.isValid() && current.row() == i))
                continue;
            return i;
        }
        return -1;
    });
}

bool CListCtrl::SetItemState(int item, bool selected)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        if (!lv.m_model.HasRow(item))
            return false;
        // The Rows flag selects every column of the row, as GetSelectedCount needs; neither the
        // current index nor the mark changes.
        lv.selectionModel()->select(lv.Index(item), (selected ? QItemSelectionModel::Select
                                                              : QItemSelectionModel::Deselect)
                                                        | QItemSelectionModel::Rows);
        return true;
    });
}

int CListCtrl::GetSelectionMark() const
{
    return OnWidget<LV>(this, -1, [](LV& lv) { return lv.m_selectionMark; });
}

int CListCtrl::SetSelectionMark(int item)
{
    // Returns the old mark; the new one is stored as given, whether or not such a row exists.
    return OnWidget<LV>(this, -1, [&](LV& lv) { return std::exchange(lv.m_selectionMark, item); });
}

void CListCtrl::AcceptFileDrops(std::function<void(std::vector<std::string>)> onDrop)
{
    OnWidget<LV>(this, [&](LV& lv) {
        lv.m_onDrop = std::move(onDrop);
        lv.setAcceptDrops(bool(lv.m_onDrop));
        // An item view receives drops on its viewport, so the viewport must accept them too.
        lv.viewport()->setAcceptDrops(bool(lv.m_onDrop));
        lv.setDropIndicatorShown(false);
    });
}

void CListCtrl::EnableRowDrag(std::function<std::vector<std::string>()> paths)
{
    OnWidget<LV>(this, [&](LV& lv) {
        lv.m_dragPaths = std::move(paths);
        lv.setDragEnabled(bool(lv.m_dragPaths));
        // The mode reads m_onDrop as it is at this call: drag and drop if drops are already
        // accepted, otherwise drag only.
        lv.setDragDropMode(lv.m_onDrop ? QAbstractItemView::DragDrop : QAbstractItemView::DragOnly);
    });
}

bool CListCtrl::EnsureVisible(int item)
{
    return OnWidget<LV>(this, false, [&](LV& lv) {
        if (!lv.m_model.HasRow(item))
            return false;
        lv.scrollTo(lv.Index(item));
        return true;
    });
}

int CListCtrl::GetColumnCount() const
{
    return OnWidget<LV>(this, 0, [](LV& lv) { return lv.m_model.columnCount(); });
}

int CListCtrl::GetColumnWidth(int col) const
{
    return OnWidget<LV>(this, 0, [&](LV& lv) { return col < lv.m_model.columnCount() ? lv.columnWidth(col) : 0; });
}

std::string CListCtrl::GetColumnText(int col) const
{
    return OnWidget<LV>(this, std::string(), [&](LV& lv) {
        return col >= 0 && col < lv.m_model.columnCount() ? lv.m_model.m_headings[size_t(col)] : std::string();
    });
}

int CListCtrl::GetColumnFormat(int col) const
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        return col >= 0 && size_t(col) < lv.m_model.m_formats.size() ? lv.m_model.m_formats[size_t(col)] : -1;
    });
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    return OnWidget<LV>(this, nullptr, [&](LV& lv) -> CImageList* {
        // Only the small-image list is held; asking for any other returns nullptr and changes
        // nothing.
        if (which != LVSIL_SMALL)
            return nullptr;
        CImageList* old = lv.m_smallImages;
        lv.m_smallImages = list;
        if (list)
            lv.setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
        // One icon per image, shared by every row that shows it.
        std::vector<QIcon> icons;
        if (list)
            for (int i = 0; i < list->GetImageCount(); ++i)
                icons.push_back(list->GetIcon(i));
        lv.m_model.SetIcons(std::move(icons));
        return old;
    });
}

CImageList* CListCtrl::GetImageList(int which) const
{
    return OnWidget<LV>(this, nullptr,
                        [&](LV& lv) { return which == LVSIL_SMALL ? lv.m_smallImages : nullptr; });
}

int CListCtrl::InsertItems(int index, std::vector<Row> rows)
{
    return OnWidget<LV>(this, -1, [&](LV& lv) {
        if (index < 0)
            return -1;
        // An index past the end appends, and a negative one fails with -1.
        index = std::min(index, lv.m_model.rowCount());
        // Texts beyond the column count are cut, with one column allowed before any column exists:
        // a row of three texts in a two-column list keeps two.
        const size_t columns = size_t(std::max(1, lv.m_model.columnCount()));
        for (Row& row : rows)
            if (row.texts.size() > columns)
                row.texts.resize(columns);
        const int count = int(rows.size());
        lv.m_model.InsertRows(index, std::move(rows));
        // The mark moves with its row: a mark at 4 becomes 7 after three rows are inserted at 2.
        if (lv.m_selectionMark >= index)
            lv.m_selectionMark += count;
        return index;
    });
}

int CListCtrl::SetItemTexts(int subItem, const std::vector<std::pair<int, std::string>>& texts)
{
    return OnWidget<LV>(this, 0, [&](LV& lv) {
        // subItem must name an existing column, or be 0 while there are none; otherwise nothing is
        // set.
        if (subItem < 0 || subItem >= std::max(1, lv.m_model.columnCount()))
            return 0;
        // top and bottom track the span of rows touched, so the single change covers them and any
        // rows between them.
        int set = 0, top = INT_MAX, bottom = -1;
        for (const auto& [row, text] : texts) {
            if (!lv.m_model.HasRow(row))
                continue;
            std::vector<std::string>& rowTexts = lv.m_model.m_rows[size_t(row)].texts;
            if (size_t(subItem) >= rowTexts.size())
                rowTexts.resize(size_t(subItem) + 1);
            rowTexts[size_t(subItem)] = text;
            top = std::min(top, row);
            bottom = std::max(bottom, row);
            ++set;
        }
        // One change for all of them: the view repaints what it shows once.
        if (set > 0)
            lv.m_model.Changed(top, bottom, subItem, Qt::DisplayRole);
        return set;
    });
}

int CListCtrl::DeleteItems(std::vector<int> items)
{
    return OnWidget<LV>(this, 0, [&](LV& lv) {
        const int n = lv.m_model.rowCount();
        // One flag per row: indexes out of range are skipped and a repeated index counts once, so
        // count is the number of rows actually removed.
        std::vector<char> drop(size_t(n), 0);
        int count = 0;
        for (int i : items)
            if (i >= 0 && i < n && !drop[size_t(i)])
                drop[size_t(i)] = 1, ++count;
        if (count == 0)
            return 0;
        // The kept rows' selection, as runs of rows numbered as after the removal.
        std::vector<std::pair<int, int>> runs;
        const int oldMark = lv.m_selectionMark;
        int mark = -1;
        // k is the row's number after removal. With five rows, dropping 1 and 3 while 0, 2 and 4
        // are selected, the kept rows become 0, 1 and 2, giving one run (0, 2). A mark on row 4
        // becomes 2, and one on a dropped row becomes -1.
        for (int i = 0, k = 0; i < n; ++i) {
            if (drop[size_t(i)])
                continue;
            if (i == oldMark)
                mark = k;
            if (lv.IsSelected(i)) {
                if (!runs.empty() && runs.back().second == k - 1)
                    runs.back().second = k;
                else
                    runs.emplace_back(k, k);
            }
            ++k;
        }
        // The reset clears the selection, so the runs saved above are selected again after it.
        lv.m_model.RemoveRows(&drop);
        QItemSelection selection;
        for (const auto& [top, bottom] : runs)
            selection.select(lv.m_model.index(top, 0), lv.m_model.index(bottom, 0));
        if (!selection.isEmpty())
            lv.selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        lv.m_selectionMark = mark;
        return count;
    });
}

} // namespace plat
