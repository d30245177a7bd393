/*
 * Puts the list view, status bar, image list and the button, edit and progress wrappers on top of
 * Qt widgets, and builds the widget for each control a dialog template names. Most control methods
 * find their widget through GetSafeHwnd and do their work inside CallOnUiThread, so a call from a
 * worker waits while the UI thread runs it. The list widget keeps state Qt has no place for:
 * column formats, the selection mark, the image list and the drop and drag callbacks. The
 * CListCtrl methods keep that state in step with every insertion and deletion of rows. Widget
 * events reach the owning dialog as notify events or commands.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/window/controls_p.h"
#include "platform/window/tabctrl.h"
#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/treectrl.h"
#include "platform/window/wnd.h"

namespace plat {

namespace {

// Every text of a control goes through the exact conversion of text.h.
QString FromLocal(const std::string& s) { return ToQt(s); }
std::string ToLocal(const QString& s) { return FromQt(s); }

// Item data role that stores each row's image index in column 0, so GetItemImage can read it back
// and SetImageList can rebuild the icons.
constexpr int kImageRole = Qt::UserRole + 1;

} // namespace

// Letters and digits pass through as their Qt codes, which are their upper-case ASCII values. Any
// other unlisted key gives 0, which keyPressEvent does not report.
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

// ---------------------------------------------------------------- list view

ListViewWidget::ListViewWidget(CDialog* owner, int id, QWidget* parent)
    : QTreeWidget(parent), m_owner(owner), m_id(id)
{
    // A flat, unsorted list: no root decoration or expanding, focus drawn across the whole row,
    // and no columns until InsertColumn adds them.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setColumnCount(0);
    setHeaderLabels({});
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The icon size holds until SetImageList sets it from the list's image size.
    setIconSize(QSize(18, 18));
}

// The index is stored even when it has no icon, so a later SetImageList can show it. An index
// outside the current list, or no list at all, clears the icon.
void ListViewWidget::ApplyImage(QTreeWidgetItem* item, int image)
{
    item->setData(0, kImageRole, image);
    if (m_smallImages && image >= 0 && image < m_smallImages->GetImageCount())
        item->setIcon(0, m_smallImages->GetIcon(image));
    else
        item->setIcon(0, QIcon());
}

// Builds a notify event carrying this control's id and hands it to the owning dialog. With no
// owner nothing is sent. The handler may destroy this widget, so keyPressEvent checks that the
// widget still exists afterwards.
void ListViewWidget::Notify(int code, int item, int key)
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

namespace {

// The local files a drag carries, as host paths; empty when it carries none.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    // URLs that are not local files are skipped, and paths are encoded with Qt's file-name
    // encoding.
    std::vector<std::string> paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

} // namespace

// Drops are taken as a copy: the files stay where they are.
void ListViewWidget::dragEnterEvent(QDragEnterEvent* ev)
{
    // Refused unless a drop handler is set, the drag comes from outside this list, and it carries
    // at least one local file.
    if (m_onDrop && ev->source() != this && !DroppedFiles(ev->mimeData()).empty()) {
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
    } else {
        ev->ignore();
    }
}

void ListViewWidget::dragMoveEvent(QDragMoveEvent* ev)
{
    // The files were checked on entry, so moves recheck only the handler and the source.
    if (m_onDrop && ev->source() != this) {
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
    } else {
        ev->ignore();
    }
}

void ListViewWidget::dropEvent(QDropEvent* ev)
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
        // m_onDrop is read again when the timer fires, so a handler cleared meanwhile is not
        // called. The timer is tied to this widget and does not fire once the widget is gone.
        if (m_onDrop)
            m_onDrop(std::move(paths));
    });
}

// The paths come from the callback set by EnableRowDrag, not from the selected items. With no
// callback or no paths, no drag starts.
void ListViewWidget::startDrag(Qt::DropActions)
{
    const std::vector<std::string> paths = m_dragPaths ? m_dragPaths() : std::vector<std::string>{};
    if (paths.empty())
        return;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls.push_back(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(p))));
    // The drag takes ownership of the mime data, and the drag itself is parented to this widget.
    auto* data = new QMimeData;
    data->setUrls(urls);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec runs its own event loop until the drop ends and offers only a copy.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ListViewWidget::keyPressEvent(QKeyEvent* ev)
{
    int vk = QtKeyToVirtualKey(ev->key());
    // Checked after notifying, since the owner's handler may destroy this widget.
    QPointer<ListViewWidget> self(this);
    // Enter, Esc and Tab are not reported to the owner; they belong to the dialog.
    if (vk && vk != VK_RETURN && vk != VK_ESCAPE && vk != VK_TAB)
        Notify(LVN_KEYDOWN, -1, vk);
    if (!self)
        return;
    if (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter || ev->key() == Qt::Key_Escape) {
        ev->ignore();   // the dialog's keys
        return;
    }
    // Every other key, mapped or not, still gets the usual list navigation.
    QTreeWidget::keyPressEvent(ev);
}

void ListViewWidget::mouseReleaseEvent(QMouseEvent* ev)
{
    // The base handler runs first, so the click's change of selection is done before the owner
    // hears of it. A click on empty space reports row -1.
    QTreeWidget::mouseReleaseEvent(ev);
    if (ev->button() != Qt::LeftButton)
        return;
    QModelIndex idx = indexAt(ev->position().toPoint());
    Notify(NM_CLICK, idx.isValid() ? idx.row() : -1);
}

void ListViewWidget::mouseDoubleClickEvent(QMouseEvent* ev)
{
    QTreeWidget::mouseDoubleClickEvent(ev);
    if (ev->button() != Qt::LeftButton)
        return;
    QModelIndex idx = indexAt(ev->position().toPoint());
    Notify(NM_DBLCLK, idx.isValid() ? idx.row() : -1);
}

void ListViewWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeWidget::currentChanged(current, previous);
    // The mark follows the current row; when no row becomes current the mark is left as it was.
    if (current.isValid())
        m_selectionMark = current.row();
}

// ---------------------------------------------------------------- status bar

StatusBarWidget::StatusBarWidget(QWidget* parent) : QWidget(parent)
{
    // Reported to screen readers as a status bar through the role property the accessibility
    // factory reads.
    SetAccessibleRole(this, QAccessible::StatusBar);
}

// The width of 200 is nominal, since Create stretches the bar to its host's width. Only the height
// matters: the font height plus 8.
QSize StatusBarWidget::sizeHint() const { return QSize(200, fontMetrics().height() + 8); }

void StatusBarWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    int left = 0;
    for (size_t i = 0; i < m_rightEdges.size(); ++i) {
        // A negative right edge runs the part to the widget's right side, and an edge past the
        // width is cut to it.
        int right = m_rightEdges[i] < 0 ? width() : std::min(m_rightEdges[i], width());
        // A part with no width, such as one whose edge lies left of the previous one, is skipped,
        // and left keeps its value.
        if (right <= left)
            continue;
        // Example: left 0, right 100 and height 24 give a frame at x 0, y 2, 98 wide and 21 high,
        // a 2-pixel gap at the right.
        QRect r(left, 2, right - left - 2, height() - 3);
        QStyleOptionFrame opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.lineWidth = 1;
        opt.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, this);
        // A part without a text draws only its frame.
        if (i < m_texts.size())
            p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       m_texts[i]);
        left = right;
    }
}

// ---------------------------------------------------------------- factory

namespace {

// The width a check box or radio button needs to show its mark, the gap and
// its whole text.
int ButtonTextWidth(const QAbstractButton* b)
{
    bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
    const QStyle* st = b->style();
    int mark = st->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
    int gap = st->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    QString text = b->text();
    // Ampersands mark mnemonic letters and are not drawn, so they do not count toward the width.
    text.remove(QLatin1Char('&'));
    return mark + gap + b->fontMetrics().horizontalAdvance(text);
}

} // namespace

// Builds the widget for one template control on the dialog's client widget and wires its clicks
// and edits to the owner's commands. It then applies the id, the geometry, font narrowing,
// enabling and visibility from the template. A kind with no case here leaves w null, and the
// function returns null.
QWidget* CreateControlWidget(const ControlTemplate& c, QWidget* client, CDialog* owner)
{
    QWidget* w = nullptr;
    QString text = FromLocal(c.text);
    int id = c.id;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* b = new QPushButton(text, client);
        // Auto-default is off, so Enter does not press whichever button has the focus.
        // DefPushButton makes the same widget as PushButton.
        b->setAutoDefault(false);
        // The button is the connection's context, so the connection ends when the button is
        // destroyed; the owner is held as a raw pointer.
        QObject::connect(b, &QPushButton::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(text, client);
        QObject::connect(b, &QCheckBox::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::RadioButton: {
        auto* b = new QRadioButton(text, client);
        QObject::connect(b, &QRadioButton::clicked, b, [owner, id] { owner->SendCommand(id); });
        w = b;
        break;
    }
    case ControlKind::Edit: {
        auto* e = new QLineEdit(text, client);
        if (c.style & CS_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        // EN_CHANGE. A text the program puts in shows from its start, as an
        // edit box does; typing moves the cursor as usual.
        QObject::connect(e, &QLineEdit::textChanged, e, [owner, id, e] {
            // isModified is set only by the user's edits, so only text the program sets snaps the
            // cursor back to the start.
            if (!e->isModified())
                e->setCursorPosition(0);
            owner->SendCommand(id, 0x300);
        });
        // The text passed to the constructor gets the same treatment.
        e->setCursorPosition(0);
        w = e;
        break;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(text, client);
        l->setWordWrap(true);
        l->setAlignment((c.style & CS_ALIGN_RIGHT ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        w = l;
        break;
    }
    case ControlKind::Frame: {
        auto* f = new QFrame(client);
        f->setFrameStyle(QFrame::Panel | (c.style & CS_SUNKEN ? QFrame::Sunken : QFrame::Plain));
        // Frames and group boxes pass mouse events through to the controls beneath them.
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = f;
        break;
    }
    case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, client);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = g;
        break;
    }
    case ControlKind::Icon: {
        auto* l = new QLabel(client);
        // The pixmap is taken at 32 by 32; the widget itself is resized below to the system icon
        // size.
        l->setPixmap(LoadIcon(c.resourceId).pixmap(32, 32));
        w = l;
        break;
    }
    case ControlKind::ListView: {
        auto* lv = new ListViewWidget(owner, id, client);
        // The single-select style allows one row at a time; without it, shift and ctrl extend the
        // selection.
        lv->setSelectionMode(c.style & CS_SINGLESELECT ? QAbstractItemView::SingleSelection
                                                       : QAbstractItemView::ExtendedSelection);
        if (c.style & CS_BORDER)
            lv->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        w = lv;
        break;
    }
    case ControlKind::TreeView:
        w = CreateTreeViewWidget(c, client, owner);
        break;
    case ControlKind::TabControl:
        w = CreateTabControlWidget(c, client, owner);
        break;
    case ControlKind::ProgressBar: {
        auto* pb = new QProgressBar(client);
        pb->setTextVisible(false);
        pb->setRange(0, 100);
        pb->setValue(0);
        w = pb;
        break;
    }
    }
    if (!w)
        return nullptr;
    // The id is kept both as a property and in the object name, for example ctrl1001 for id 1001.
    w->setProperty("ctrlId", id);
    w->setObjectName(QString("ctrl%1").arg(id));
    // Template positions and sizes are in dialog units, turned into pixels separately for x and y.
    w->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.cx), DluToPixelsY(c.cy));
    // A check box or radio button whose text is wider than its place takes
    // a narrower face of the same font rather than losing its last letters.
    if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton) {
        // Each pass measures first, so a text that already fits keeps its font; otherwise the font
        // narrows one step. The extra-condensed step is applied without being measured, so it is
        // kept even if the text still does not fit.
        for (int stretch : {QFont::SemiCondensed, QFont::Condensed, QFont::ExtraCondensed}) {
            if (ButtonTextWidth(static_cast<QAbstractButton*>(w)) <= w->width())
                break;
            QFont narrow = w->font();
            narrow.setStretch(stretch);
            w->setFont(narrow);
        }
    }
    // An icon control takes the size of its icon, whatever the template says.
    if (c.kind == ControlKind::Icon)
        w->resize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    w->setEnabled(!(c.style & CS_DISABLED));
    // Group boxes go to the bottom of the stacking order, so the controls placed over them stay on
    // top.
    if (c.kind == ControlKind::GroupBox)
        w->lower();
    // Visibility is set last, after geometry and font are settled.
    w->setVisible(!(c.style & CS_HIDDEN));
    return w;
}

// ---------------------------------------------------------------- CListCtrl

namespace {
// Null when the control has no widget or its widget is not a list view; every CListCtrl method
// checks for that.
ListViewWidget* LV(const CWnd* w) { return dynamic_cast<ListViewWidget*>(w->GetSafeHwnd()); }
} // namespace

int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width)
{
    // Qt sets the header labels as a whole list. So the labels and widths of the existing columns
    // are read out, the new one is spliced in at col, and all of them are set back with their
    // header alignment.
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv || col < 0)
            return -1;
        int n = lv->columnCount();
        // A column past the end is appended; for example, col 9 with 3 columns goes in at 3. A
        // negative col fails with -1.
        col = std::min(col, n);
        QTreeWidgetItem* hdr = lv->headerItem();
        QStringList labels;
        for (int i = 0; i < n; ++i)
            labels << hdr->text(i);
        labels.insert(col, FromLocal(heading));
        std::vector<int> widths;
        for (int i = 0; i < n; ++i)
            widths.push_back(lv->columnWidth(i));
        // A negative width gives 100 pixels.
        widths.insert(widths.begin() + col, width < 0 ? 100 : width);
        // m_formats holds one entry per column, in column order; InsertItem and InsertItems read
        // it to right-align cells.
        lv->m_formats.insert(lv->m_formats.begin() + col, format);
        lv->setColumnCount(n + 1);
        lv->setHeaderLabels(labels);
        for (int i = 0; i <= n; ++i) {
            lv->setColumnWidth(i, widths[size_t(i)]);
            // Right and centre formats align the header text; anything else is left-aligned.
            Qt::Alignment a = lv->m_formats[size_t(i)] == LVCFMT_RIGHT    ? Qt::AlignRight
                              : lv->m_formats[size_t(i)] == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                          : Qt::AlignLeft;
            lv->headerItem()->setTextAlignment(i, a | Qt::AlignVCenter);
        }
        return col;
    });
}

int CListCtrl::InsertItem(int index, const std::string& text, int image)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv || index < 0)
            return -1;
        int n = lv->topLevelItemCount();
        // An index past the end appends the row.
        index = std::min(index, n);
        auto* item = new QTreeWidgetItem;
        item->setText(0, FromLocal(text));
        // Only right-aligned columns get an explicit cell alignment; the centre format affects
        // only the header.
        for (size_t c = 0; c < lv->m_formats.size(); ++c)
            if (lv->m_formats[c] == LVCFMT_RIGHT)
                item->setTextAlignment(int(c), Qt::AlignRight | Qt::AlignVCenter);
        lv->ApplyImage(item, image);
        lv->insertTopLevelItem(index, item);
        // A mark at or after the new row moves down one, so it still names the same row. For
        // example, mark 4 and an insert at 2 give mark 5.
        if (lv->m_selectionMark >= index)
            ++lv->m_selectionMark;
        return index;
    });
}

bool CListCtrl::SetItemText(int item, int subItem, const std::string& text)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        // Sub-item 0 is allowed even before any column exists, because of the max with 1.
        if (!it || subItem < 0 || subItem >= std::max(1, lv->columnCount()))
            return false;
        it->setText(subItem, FromLocal(text));
        return true;
    });
}

std::string CListCtrl::GetItemText(int item, int subItem) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        // A missing row gives an empty string.
        return it ? ToLocal(it->text(subItem)) : std::string();
    });
}

int CListCtrl::GetItemImage(int item) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        // A missing row gives -1.
        return it ? it->data(0, kImageRole).toInt() : -1;
    });
}

int CListCtrl::GetItemCount() const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        return lv ? lv->topLevelItemCount() : 0;
    });
}

bool CListCtrl::DeleteItem(int item)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        if (!it)
            return false;
        // takeTopLevelItem hands the item over, so it is deleted here.
        delete lv->takeTopLevelItem(item);
        // The mark is cleared when its own row goes, and moves up one when a row above it goes.
        if (lv->m_selectionMark == item)
            lv->m_selectionMark = -1;
        else if (lv->m_selectionMark > item)
            --lv->m_selectionMark;
        return true;
    });
}

bool CListCtrl::DeleteAllItems()
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv)
            return false;
        // Only the rows and the mark go; columns and their formats stay.
        lv->clear();
        lv->m_selectionMark = -1;
        return true;
    });
}

unsigned CListCtrl::GetSelectedCount() const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        // Counts selected rows, not cells.
        return lv ? unsigned(lv->selectionModel()->selectedRows().size()) : 0u;
    });
}

int CListCtrl::GetNextItem(int start, unsigned flags) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv)
            return -1;
        int n = lv->topLevelItemCount();
        // The search starts at the row after start, so a start of -1 begins at row 0. With both
        // flags a row must be both selected and current, and with neither the next row is
        // returned.
        for (int i = std::max(0, start + 1); i < n; ++i) {
            QTreeWidgetItem* it = lv->topLevelItem(i);
            if ((flags & LVNI_SELECTED) && !it->isSelected())
                continue;
            if ((flags & LVNI_FOCUSED) && lv->currentItem() != it)
                continue;
            return i;
        }
        return -1;
    });
}

bool CListCtrl::SetItemState(int item, bool selected)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        if (!it)
            return false;
        // Only the selection changes; the current row and the selection mark are untouched.
        it->setSelected(selected);
        return true;
    });
}

int CListCtrl::GetSelectionMark() const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        return lv ? lv->m_selectionMark : -1;
    });
}

int CListCtrl::SetSelectionMark(int item)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv)
            return -1;
        int old = lv->m_selectionMark;
        // Stored without a range check; the previous mark is returned.
        lv->m_selectionMark = item;
        return old;
    });
}

void CListCtrl::AcceptFileDrops(std::function<void(std::vector<std::string>)> onDrop)
{
    CallOnUiThread([&] {
        if (ListViewWidget* lv = LV(this)) {
            lv->m_onDrop = std::move(onDrop);
            // Item views take drops through their viewport, so both the widget and the viewport
            // must accept them. An empty function turns drops off.
            lv->setAcceptDrops(bool(lv->m_onDrop));
            lv->viewport()->setAcceptDrops(bool(lv->m_onDrop));
            lv->setDropIndicatorShown(false);
        }
    });
}

void CListCtrl::EnableRowDrag(std::function<std::vector<std::string>()> paths)
{
    CallOnUiThread([&] {
        if (ListViewWidget* lv = LV(this)) {
            lv->m_dragPaths = std::move(paths);
            lv->setDragEnabled(bool(lv->m_dragPaths));
            // The mode depends on whether a drop handler is set at the time of this call.
            lv->setDragDropMode(lv->m_onDrop ? QAbstractItemView::DragDrop : QAbstractItemView::DragOnly);
        }
    });
}

bool CListCtrl::EnsureVisible(int item)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        QTreeWidgetItem* it = lv ? lv->topLevelItem(item) : nullptr;
        if (!it)
            return false;
        lv->scrollToItem(it);
        return true;
    });
}

int CListCtrl::GetColumnCount() const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        return lv ? lv->columnCount() : 0;
    });
}

int CListCtrl::GetColumnWidth(int col) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        // A column beyond the last gives 0.
        return lv && col < lv->columnCount() ? lv->columnWidth(col) : 0;
    });
}

std::string CListCtrl::GetColumnText(int col) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        return lv && col < lv->columnCount() ? ToLocal(lv->headerItem()->text(col)) : std::string();
    });
}

int CListCtrl::GetColumnFormat(int col) const
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        // A column outside the range gives -1.
        return lv && col >= 0 && size_t(col) < lv->m_formats.size() ? lv->m_formats[size_t(col)] : -1;
    });
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which)
{
    return CallOnUiThread([&]() -> CImageList* {
        ListViewWidget* lv = LV(this);
        // Only the small-image slot is kept. Any other slot returns null and changes nothing.
        if (!lv || which != LVSIL_SMALL)
            return nullptr;
        // Held as a plain pointer; the previous one goes back to the caller.
        CImageList* old = lv->m_smallImages;
        lv->m_smallImages = list;
        // The icon size follows the new list, and a null list keeps the current size.
        if (list)
            lv->setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
        // Each row's stored index is applied again, so rows gain or lose icons to match the new
        // list.
        for (int i = 0; i < lv->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = lv->topLevelItem(i);
            lv->ApplyImage(it, it->data(0, kImageRole).toInt());
        }
        return old;
    });
}

CImageList* CListCtrl::GetImageList(int which) const
{
    return CallOnUiThread([&]() -> CImageList* {
        ListViewWidget* lv = LV(this);
        return lv && which == LVSIL_SMALL ? lv->m_smallImages : nullptr;
    });
}

int CListCtrl::InsertItems(int index, const std::vector<Row>& rows)
{
    // Every item is built first and then inserted in one call.
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv || index < 0)
            return -1;
        int n = lv->topLevelItemCount();
        index = std::min(index, n);
        // One icon per image, shared by every row that shows it.
        std::vector<QIcon> icons;
        if (lv->m_smallImages)
            for (int i = 0; i < lv->m_smallImages->GetImageCount(); ++i)
                icons.push_back(lv->m_smallImages->GetIcon(i));
        // Texts past the column count, which is at least 1, are dropped; with 2 columns, a row of
        // 3 texts keeps the first 2.
        const int columns = std::max(1, lv->columnCount());
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(rows.size()));
        for (const Row& row : rows) {
            auto* item = new QTreeWidgetItem;
            for (int c = 0; c < columns && size_t(c) < row.texts.size(); ++c)
                item->setText(c, FromLocal(row.texts[size_t(c)]));
            for (size_t c = 0; c < lv->m_formats.size(); ++c)
                if (lv->m_formats[c] == LVCFMT_RIGHT)
                    item->setTextAlignment(int(c), Qt::AlignRight | Qt::AlignVCenter);
            // The index is stored even without an icon, as ApplyImage does.
            item->setData(0, kImageRole, row.image);
            if (row.image >= 0 && size_t(row.image) < icons.size())
                item->setIcon(0, icons[size_t(row.image)]);
            items.append(item);
        }
        lv->insertTopLevelItems(index, items);
        // The mark shifts by the number of rows inserted; for example, mark 5 and 3 rows at 2 give
        // mark 8. Empty rows leave it as it was.
        if (lv->m_selectionMark >= index)
            lv->m_selectionMark += int(rows.size());
        return index;
    });
}

int CListCtrl::DeleteItems(std::vector<int> items)
{
    return CallOnUiThread([&] {
        ListViewWidget* lv = LV(this);
        if (!lv)
            return 0;
        const int n = lv->topLevelItemCount();
        // drop marks each row once, so out-of-range and repeated indexes are ignored, and count is
        // the number of distinct rows removed.
        std::vector<char> drop(size_t(n), 0);
        int count = 0;
        for (int i : items)
            if (i >= 0 && i < n && !drop[size_t(i)])
                drop[size_t(i)] = 1, ++count;
        // With nothing to delete, the list is not touched.
        if (count == 0)
            return 0;
        // Taking every row out and putting the kept ones back is one model
        // reset; removing rows one by one shifts the rest each time.
        const int oldMark = lv->m_selectionMark;
        // Selection is read before the rows are taken out and set again on the kept rows once they
        // are back.
        std::vector<char> selected(size_t(n), 0);
        for (int i = 0; i < n; ++i)
            selected[size_t(i)] = lv->topLevelItem(i)->isSelected();
        QList<QTreeWidgetItem*> all = lv->invisibleRootItem()->takeChildren();
        QList<QTreeWidgetItem*> kept;
        int mark = -1;
        for (int i = 0; i < n; ++i) {
            if (drop[size_t(i)]) {
                delete all[i];
                continue;
            }
            // The mark follows its row to its new place; mark 4 with rows 1 and 2 dropped becomes
            // 2. A dropped marked row leaves the mark at -1.
            if (i == oldMark)
                mark = int(kept.size());
            kept.append(all[i]);
        }
        lv->insertTopLevelItems(0, kept);
        // k walks through kept in step with the surviving old indexes.
        for (int i = 0, k = 0; i < n; ++i)
            if (!drop[size_t(i)]) {
                if (selected[size_t(i)])
                    kept[k]->setSelected(true);
                ++k;
            }
        lv->m_selectionMark = mark;
        return count;
    });
}

// ---------------------------------------------------------------- CImageList

bool CImageList::Create(int cx, int cy, unsigned, int initial, int)
{
    // A size of zero or below fails and leaves the list as it was.
    if (cx <= 0 || cy <= 0)
        return false;
    m_cx = cx;
    m_cy = cy;
    // Existing images are dropped; the flags and growth arguments are not used.
    m_images.clear();
    // A negative initial count reserves nothing.
    m_images.reserve(size_t(std::max(0, initial)));
    return true;
}

// Cuts a horizontal strip, left to right, into images of the list's size times scale, making
// pixels of the mask colour transparent.
std::vector<QPixmap> CImageList::Cut(const QImage& strip, COLORREF mask, int scale) const
{
    std::vector<QPixmap> pieces;
    const int cx = m_cx * scale, cy = m_cy * scale;
    // The result is empty when the list has no size, the strip is null, or the strip is narrower
    // than one image.
    if (m_cx <= 0 || strip.isNull() || strip.width() < cx)
        return pieces;
    QImage src = strip.convertToFormat(QImage::Format_ARGB32);
    // COLORREF keeps red in its low byte, then green, then blue, the reverse of QRgb's order.
    QRgb key = qRgb(mask & 255, (mask >> 8) & 255, (mask >> 16) & 255);
    // Whole images only: a strip one pixel wider than its images leaves the
    // last column out.
    for (int x = 0; x + cx <= src.width(); x += cx) {
        QImage piece(cx, cy, QImage::Format_ARGB32);
        piece.fill(Qt::transparent);
        // A strip shorter than the image leaves the lower rows transparent.
        for (int y = 0; y < std::min(cy, src.height()); ++y)
            for (int i = 0; i < cx; ++i) {
                QRgb p = src.pixel(x + i, y);
                // Only the colour is compared, so a pixel of the mask colour is cleared whatever
                // its alpha.
                piece.setPixel(i, y, (p & 0xFFFFFF) == (key & 0xFFFFFF) ? qRgba(0, 0, 0, 0) : p);
            }
        // A piece cut at scale 2 has twice the pixels in each direction but the same logical size.
        piece.setDevicePixelRatio(scale);
        pieces.push_back(QPixmap::fromImage(piece));
    }
    return pieces;
}

int CImageList::Add(const QImage& strip, COLORREF mask)
{
    // Base images are cut at scale 1.
    std::vector<QPixmap> pieces = Cut(strip, mask, 1);
    if (pieces.empty())
        return -1;
    // Returns the first new index: a 48-pixel strip of 16-pixel images added to a list of 5 gives
    // 5, with images 5 to 7.
    const int first = int(m_images.size());
    for (QPixmap& piece : pieces)
        m_images.push_back(std::move(piece));
    // m_sharper keeps one slot per image, so GetImage and GetIcon can index it.
    m_sharper.resize(m_images.size());
    return first;
}

int CImageList::AddSharper(const QImage& strip, COLORREF mask)
{
    // The strip's device ratio, cut to a whole number, is the scale; below 2, nothing is added and
    // 0 is returned.
    const int scale = int(strip.devicePixelRatio());
    if (scale < 2)
        return 0;
    std::vector<QPixmap> pieces = Cut(strip, mask, scale);
    // Sharper pieces pair with the existing images from index 0, and extra pieces are dropped; the
    // count paired is returned.
    const std::size_t n = std::min(pieces.size(), m_images.size());
    for (std::size_t i = 0; i < n; ++i)
        m_sharper[i].push_back(std::move(pieces[i]));
    return int(n);
}

QPixmap CImageList::GetImage(int index, int scale) const
{
    if (index < 0 || size_t(index) >= m_images.size())
        return QPixmap();
    // Scale 1 is the base image. Any other scale needs a sharper copy of that ratio, or an empty
    // pixmap is returned.
    if (scale == 1)
        return m_images[size_t(index)];
    for (const QPixmap& sharper : m_sharper[size_t(index)])
        if (int(sharper.devicePixelRatio()) == scale)
            return sharper;
    return QPixmap();
}

QIcon CImageList::GetIcon(int index) const
{
    if (index < 0 || size_t(index) >= m_images.size())
        return QIcon();
    QIcon icon(m_images[size_t(index)]);
    // The icon carries the base and every sharper copy, so Qt can pick the one that suits the
    // screen.
    for (const QPixmap& sharper : m_sharper[size_t(index)])
        icon.addPixmap(sharper);
    return icon;
}

// ---------------------------------------------------------------- status bar

namespace {
// Null when the control has no widget or its widget is not a status bar.
StatusBarWidget* SB(const CWnd* w) { return dynamic_cast<StatusBarWidget*>(w->GetSafeHwnd()); }
} // namespace

CStatusBarCtrl::~CStatusBarCtrl()
{
    // The deletion runs on the UI thread, and only while m_widget still points to a widget.
    if (m_widget)
        CallOnUiThread([&] { delete m_widget.data(); });
}

bool CStatusBarCtrl::Create(unsigned, const CRect&, CWnd* parent, int id)
{
    return CallOnUiThread([&] {
        auto* dlg = dynamic_cast<CDialog*>(parent);
        // A dialog with a client widget hosts the bar there, and any other parent hosts it in its
        // own widget. No parent, or a parent without a widget, fails.
        QWidget* host = dlg && dlg->ClientWidget() ? dlg->ClientWidget() : parent ? parent->GetSafeHwnd() : nullptr;
        if (!host)
            return false;
        auto* sb = new StatusBarWidget(host);
        sb->setProperty("ctrlId", id);
        sb->setObjectName(QString("ctrl%1").arg(id));
        // A status bar takes its own height along the bottom of its parent,
        // whatever rectangle it is created with.
        int h = sb->sizeHint().height();
        // For example, a 400 by 300 host and a height of 24 put the bar at y 276, across the full
        // width.
        sb->setGeometry(0, host->height() - h, host->width(), h);
        sb->show();
        Attach(sb, parent);
        if (dlg)
            dlg->RegisterChild(id, sb);
        return true;
    });
}

bool CStatusBarCtrl::SetParts(int count, const int* rightEdges)
{
    return CallOnUiThread([&] {
        StatusBarWidget* sb = SB(this);
        // From 1 to 256 parts; any other count fails.
        if (!sb || count <= 0 || count > 256)
            return false;
        sb->m_rightEdges.assign(rightEdges, rightEdges + count);
        // Texts of the parts that remain are kept, new parts start blank, and texts of parts past
        // the count are dropped.
        sb->m_texts.resize(size_t(count));
        sb->update();
        return true;
    });
}

int CStatusBarCtrl::GetParts(int count, int* rightEdges) const
{
    return CallOnUiThread([&] {
        StatusBarWidget* sb = SB(this);
        if (!sb)
            return 0;
        // Copies at most count edges but returns the number of parts, so a call with count 0 just
        // asks how many there are.
        for (int i = 0; i < count && size_t(i) < sb->m_rightEdges.size(); ++i)
            rightEdges[i] = sb->m_rightEdges[size_t(i)];
        return int(sb->m_rightEdges.size());
    });
}

bool CStatusBarCtrl::SetText(const std::string& text, int part, int)
{
    return CallOnUiThread([&] {
        StatusBarWidget* sb = SB(this);
        // The last argument is not used. A part outside those set by SetParts fails.
        if (!sb || part < 0 || size_t(part) >= sb->m_texts.size())
            return false;
        sb->m_texts[size_t(part)] = FromLocal(text);
        sb->update();
        // Screen readers read the parts as one line.
        QStringList parts;
        for (const QString& t : sb->m_texts)
            if (!t.isEmpty())
                parts << t;
        // Empty parts are left out and the rest are joined by two spaces.
        sb->setAccessibleName(parts.join(QStringLiteral("  ")));
        return true;
    });
}

std::string CStatusBarCtrl::GetText(int part) const
{
    return CallOnUiThread([&] {
        StatusBarWidget* sb = SB(this);
        if (!sb || part < 0 || size_t(part) >= sb->m_texts.size())
            return std::string();
        return ToLocal(sb->m_texts[size_t(part)]);
    });
}

int CStatusBarCtrl::PreferredHeight() const
{
    return CallOnUiThread([&] {
        StatusBarWidget* sb = SB(this);
        // Gives 0 before Create.
        return sb ? sb->sizeHint().height() : 0;
    });
}

// ---------------------------------------------------------------- small controls

int CButton::GetCheck() const
{
    return CallOnUiThread([&] {
        auto* b = qobject_cast<QAbstractButton*>(GetSafeHwnd());
        // A widget that is not a button reads as 0.
        return b && b->isChecked() ? 1 : 0;
    });
}

void CButton::SetCheck(int check)
{
    CallOnUiThread([&] {
        // Any nonzero value checks the button.
        if (auto* b = qobject_cast<QAbstractButton*>(GetSafeHwnd()))
            b->setChecked(check != 0);
    });
}

void CEdit::LimitText(int chars)
{
    CallOnUiThread([&] {
        // A count of zero or below sets the limit to 32767 characters.
        if (auto* e = qobject_cast<QLineEdit*>(GetSafeHwnd()))
            e->setMaxLength(chars > 0 ? chars : 32767);
    });
}

void CEdit::SetSel(int start, int end)
{
    CallOnUiThread([&] {
        auto* e = qobject_cast<QLineEdit*>(GetSafeHwnd());
        if (!e)
            return;
        const int length = e->text().size();
        // Both ends are clamped into the text, and a negative end selects to the end. With 5
        // characters, SetSel(2, -1) selects 3 from 2, and SetSel(4, 1) selects none.
        const int from = std::clamp(start, 0, length);
        const int to = end < 0 ? length : std::clamp(end, from, length);
        e->setSelection(from, to - from);
    });
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    CallOnUiThread([&] {
        // An upper bound below lower gives an empty range at lower.
        if (auto* p = qobject_cast<QProgressBar*>(GetSafeHwnd()))
            p->setRange(lower, std::max(lower, upper));
    });
}

int CProgressCtrl::SetPos(int pos)
{
    return CallOnUiThread([&] {
        auto* p = qobject_cast<QProgressBar*>(GetSafeHwnd());
        if (!p)
            return 0;
        int old = p->value();
        // The position is clamped into the range, and the old one is returned.
        p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
        return old;
    });
}

int CProgressCtrl::GetPos() const
{
    return CallOnUiThread([&] {
        auto* p = qobject_cast<QProgressBar*>(GetSafeHwnd());
        return p ? p->value() : 0;
    });
}

int CProgressCtrl::SetStep(int step)
{
    return CallOnUiThread([&] {
        auto* p = qobject_cast<QProgressBar*>(GetSafeHwnd());
        if (!p)
            return 0;
        // The step is kept in a dynamic property on the widget and is 10 until set.
        int old = p->property("step").isValid() ? p->property("step").toInt() : 10;
        p->setProperty("step", step);
        return old;
    });
}

int CProgressCtrl::StepIt()
{
    return CallOnUiThread([&] {
        auto* p = qobject_cast<QProgressBar*>(GetSafeHwnd());
        if (!p)
            return 0;
        int step = p->property("step").isValid() ? p->property("step").toInt() : 10;
        int old = p->value();
        // Example: range 0 to 100, at 95, step 10 gives 105, which becomes 0 + 5 = 5. The clamp
        // below catches a step larger than the range.
        int next = old + step;
        // A progress bar that steps past its end starts again from the start.
        if (next > p->maximum())
            next = p->minimum() + (next - p->maximum());
        p->setValue(std::clamp(next, p->minimum(), p->maximum()));
        return old;
    });
}

} // namespace plat
