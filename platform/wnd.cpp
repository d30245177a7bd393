/*
 * Wraps Qt widgets in the CWnd and CDialog window objects that the rest of the program uses, and
 * builds dialogs and their menu bars from templates. Most calls that touch a widget do their work
 * through CallOnUiThread and act on the held m_widget, doing nothing or giving an empty result
 * when none is attached. Commands, notifications, size, paint and destroy events travel as Event
 * values. DialogWidget and ClientArea turn Qt's key, close, resize and paint events into them, and
 * SendEvent looks them up along the class's event-map chain, then falls back to default
 * system-command handling or to the owner window. A dialog is built by BuildWindow and initialised
 * by OnInitDialog. DoModal runs it or Create shows it, EndDialog ends it, and DestroyWindow
 * detaches the widgets from the dialog before deleting them.
 */
#include "platform/wnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include "platform/controls_p.h"
#include "platform/seams.h"
#include "platform/surface.h"
#include "platform/threads.h"

namespace plat {

// ---------------------------------------------------------------- tables

bool CCmdTarget::DispatchEvent(Event& e)
{
    // Walks from the class's own map through each base map, and the first match wins, so a derived
    // entry hides a base entry for the same event.
    for (const EventMap* map = GetEventMap(); map; map = map->base) {
        for (const EventEntry& entry : map->entries) {
            if (entry.kind != e.kind)
                continue;
            // An entry id of -1 matches any id.
            if (entry.id != -1 && entry.id != e.id)
                continue;
            // Only commands and notifications also compare the code; other kinds match on kind and
            // id alone.
            if ((e.kind == EventKind::Command || e.kind == EventKind::Notify) && entry.code != e.code)
                continue;
            entry.call(this, e);
            // True tells SendEvent that the event was handled, so it goes no further.
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- CWnd

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget, CWnd* owner)
{
    m_widget = widget;
    // m_owner is where SendEvent passes commands that this window's maps do not take.
    m_owner = owner;
}

int CWnd::GetDlgCtrlID() const
{
    // The control id lives in the widget's ctrlId property; a widget without it, or no widget,
    // gives 0.
    return m_widget ? m_widget->property("ctrlId").toInt() : 0;
}

// A plain CWnd knows no items and always answers null.
CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

namespace {

QWidget* TopOf(QWidget* w) { return w ? w->window() : nullptr; }

void SyncDialogClient(QWidget* w);

// The widget whose rectangle is a window's client area: a dialog's client
// widget below its menu bar, else the window's own widget.
QWidget* ClientWidgetOf(const CWnd* wnd)
{
    if (auto* dlg = dynamic_cast<const CDialog*>(wnd); dlg && dlg->ClientWidget())
        return dlg->ClientWidget();
    return wnd->GetSafeHwnd();
}

CRect Offset(const CRect& r, QPoint by)
{
    // Moves all four edges by the same amount, keeping the size; a negated origin gives the
    // reverse mapping.
    return CRect(r.left + by.x(), r.top + by.y(), r.right + by.x(), r.bottom + by.y());
}

void WantFrame(QWidget* w, const QRect& frame);
QRect LastFrame(QWidget* w);

// What the window manager's frame adds to a top-level widget's size. Known
// once the native window exists; without a window manager it is nothing.
QSize FrameMargins(QWidget* w)
{
    // Asking for the window id is done only for its side effect of creating the native window.
    if (!w->testAttribute(Qt::WA_WState_Created))
        w->winId();
    QRect frame = w->frameGeometry(), inner = w->geometry();
    return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

// Both directions go through the local 8-bit encoding, so the program's strings must be in that
// encoding.
QString FromLocal(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
std::string ToLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

} // namespace

void CWnd::GetWindowRect(CRect& rect) const
{
    CallOnUiThread([&] {
        if (!m_widget) {
            rect = CRect();
            return;
        }
        // A top-level window reports its frame; a child reports its own size at the screen
        // position of its top-left corner.
        QRect r = m_widget->isWindow() ? m_widget->frameGeometry()
                                       : QRect(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
        // A hidden dialog gives the frame recorded when it closed, when there is one, instead of
        // what the platform reports for a hidden window.
        if (!m_widget->isVisible())
            if (QRect last = LastFrame(m_widget); last.isValid())
                r = last;
        // The rectangle is turned into edges: x 10, y 20, 100x50 gives left 10, top 20, right 110,
        // bottom 70.
        rect = CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    });
}

void CWnd::GetClientRect(CRect& rect) const
{
    CallOnUiThread([&] {
        // Client coordinates start at the client widget, not at the dialog's frame; with no widget
        // the rectangle is empty.
        QWidget* w = ClientWidgetOf(this);
        rect = w ? CRect(0, 0, w->width(), w->height()) : CRect();
    });
}

void CWnd::ScreenToClient(CRect& rect) const
{
    CallOnUiThread([&] {
        // The client widget's screen origin is taken off; with no widget the rectangle is left as
        // it was.
        if (QWidget* w = ClientWidgetOf(this))
            rect = Offset(rect, -w->mapToGlobal(QPoint(0, 0)));
    });
}

void CWnd::ClientToScreen(CRect& rect) const
{
    CallOnUiThread([&] {
        if (QWidget* w = ClientWidgetOf(this))
            rect = Offset(rect, w->mapToGlobal(QPoint(0, 0)));
    });
}

void CWnd::MoveWindow(const CRect& rect, bool repaint)
{
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint);
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, bool repaint)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        if (m_widget->isWindow()) {
            // cx and cy are whole-frame sizes here, and zero is the floor: a request 10 wide with
            // an extra width of 20 gives an inner width of 0.
            QSize extra = FrameMargins(m_widget);
            m_widget->move(x, y);
            m_widget->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
            SyncDialogClient(m_widget);
        } else {
            m_widget->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
        }
        if (repaint)
            m_widget->update();
    });
}

void CWnd::ShowWindow(unsigned cmd)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        // SW_MINIMIZE and SW_SHOWMINIMIZED both minimize, SW_RESTORE and SW_SHOWNORMAL both
        // restore, and any other command shows the window in its current state.
        switch (cmd) {
        case SW_HIDE: m_widget->hide(); break;
        case SW_SHOWMAXIMIZED: m_widget->showMaximized(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: m_widget->showMinimized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: m_widget->showNormal(); break;
        default: m_widget->show(); break;
        }
    });
}

bool CWnd::IsWindowVisible() const
{
    // A missing widget counts as hidden.
    return CallOnUiThread([&] { return m_widget && m_widget->isVisible(); });
}

void CWnd::EnableWindow(bool enable)
{
    CallOnUiThread([&] {
        if (m_widget)
            m_widget->setEnabled(enable);
    });
}

bool CWnd::IsWindowEnabled() const
{
    return CallOnUiThread([&] { return m_widget && m_widget->isEnabled(); });
}

void CWnd::SetWindowText(const std::string& text)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        QString t = FromLocal(text);
        // The text goes where each widget kind shows it, with the first matching cast winning; any
        // other widget gets it as its window title.
        if (auto* b = qobject_cast<QAbstractButton*>(m_widget))
            b->setText(t);
        else if (auto* e = qobject_cast<QLineEdit*>(m_widget))
            e->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(m_widget))
            l->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(m_widget))
            g->setTitle(t);
        else
            m_widget->setWindowTitle(t);
    });
}

std::string CWnd::GetWindowText() const
{
    return CallOnUiThread([&] {
        if (!m_widget)
            return std::string();
        if (auto* b = qobject_cast<QAbstractButton*>(m_widget))
            return ToLocal(b->text());
        if (auto* e = qobject_cast<QLineEdit*>(m_widget))
            return ToLocal(e->text());
        if (auto* l = qobject_cast<QLabel*>(m_widget))
            return ToLocal(l->text());
        if (auto* g = qobject_cast<QGroupBox*>(m_widget))
            return ToLocal(g->title());
        return ToLocal(m_widget->windowTitle());
    });
}

void CWnd::SetFocus()
{
    CallOnUiThread([&] {
        if (m_widget)
            m_widget->setFocus(Qt::OtherFocusReason);
    });
}

bool CWnd::HasFocus() const
{
    return CallOnUiThread([&] { return m_widget && m_widget->hasFocus(); });
}

void CWnd::Invalidate()
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        m_widget->update();
        // The client area is repainted as well, because the paint handler draws there; without a
        // client widget ClientWidgetOf gives the window itself.
        ClientWidgetOf(this)->update();
    });
}

void CWnd::UpdateWindow()
{
    CallOnUiThread([&] {
        // repaint paints at once, where update only schedules.
        if (m_widget)
            m_widget->repaint();
    });
}

void CWnd::SetRedraw(bool redraw)
{
    CallOnUiThread([&] {
        // With updates disabled, painting is suppressed until it is turned back on.
        if (m_widget)
            m_widget->setUpdatesEnabled(redraw);
    });
}

bool CWnd::IsZoomed() const
{
    // Asked of the top-level window, so a control answers for the window it sits in.
    return CallOnUiThread([&] { return m_widget && TopOf(m_widget)->isMaximized(); });
}

bool CWnd::IsIconic() const
{
    return CallOnUiThread([&] { return m_widget && TopOf(m_widget)->isMinimized(); });
}

void CWnd::SetIcon(const QIcon& icon, bool big)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        // Qt keeps one icon with all its sizes; the window manager picks the
        // small or big one from it.
        QIcon merged = m_widget->windowIcon();
        // A big icon, or the first icon set, replaces the whole icon; a small one adds its pixmaps
        // to the icon already held.
        if (merged.isNull() || big)
            merged = icon;
        else
            for (const QSize& s : icon.availableSizes())
                merged.addPixmap(icon.pixmap(s));
        m_widget->setWindowIcon(merged);
    });
}

bool CWnd::SetWindowPlacement(const WindowPlacement& wp)
{
    return CallOnUiThread([&] {
        if (!m_widget)
            return false;
        const CRect& r = wp.rcNormalPosition;
        QWidget* w = m_widget;
        bool wasMax = w->isMaximized();
        if (wasMax || w->isMinimized())
            w->setWindowState(Qt::WindowNoState);
        // The normal rectangle is the whole frame; the frame's own width is
        // known only once the window manager has framed the window.
        QSize margins = FrameMargins(w);
        int fw = margins.width(), fh = margins.height();
        w->move(r.left, r.top);
        // A stored frame 50,60–870,700 with 20x40 margins gives move(50,60) and an inner 800x600.
        // Unframed, the margins are 0x0 and the inner size is the full 820x640 until CheckFrame
        // corrects it.
        w->resize(std::max(1, r.Width() - fw), std::max(1, r.Height() - fh));
        SyncDialogClient(w);
        if (margins.isNull())
            WantFrame(w, QRect(r.left, r.top, r.Width(), r.Height()));
        unsigned show = wp.showCmd;
        // DoModal reads m_pendingShow after OnInitDialog, so a placement set while initialising
        // decides how the dialog first appears.
        if (auto* dlg = dynamic_cast<CDialog*>(this); dlg && !w->isVisible()) {
            dlg->m_pendingShow = show;
            if (show == SW_SHOWMAXIMIZED)
                w->setWindowState(Qt::WindowMaximized);
            else if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE)
                w->setWindowState(Qt::WindowMinimized);
            return true;
        }
        ShowWindow(show);
        return true;
    });
}

bool CWnd::GetWindowPlacement(WindowPlacement& wp) const
{
    return CallOnUiThread([&] {
        if (!m_widget)
            return false;
        QWidget* w = m_widget;
        QRect n = w->normalGeometry();
        if (!n.isValid())
            n = w->geometry();
        QRect frame = w->frameGeometry(), inner = w->geometry();
        int fl = inner.x() - frame.x(), ft = inner.y() - frame.y();
        int fw = frame.width() - inner.width(), fh = frame.height() - inner.height();
        // The frame thickness measured now is put around the restored inner rectangle; for an
        // unframed window it is zero, and the inner rectangle comes back as it is.
        wp.rcNormalPosition = CRect(n.x() - fl, n.y() - ft, n.x() - fl + n.width() + fw, n.y() - ft + n.height() + fh);
        // The state is reported as a show command, so passing the result back to
        // SetWindowPlacement reopens the window maximized or minimized.
        wp.showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : w->isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        return true;
    });
}

void CWnd::SetTrackSizeLimits(CSize minFrame, CSize maxFrame)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        QRect frame = m_widget->frameGeometry(), inner = m_widget->geometry();
        int fw = frame.width() - inner.width(), fh = frame.height() - inner.height();
        m_widget->setMinimumSize(std::max(0, minFrame.cx - fw), std::max(0, minFrame.cy - fh));
        // A maximum of 0x500 with 20x40 margins leaves the width unlimited and caps the inner
        // height at 460.
        int maxW = maxFrame.cx > 0 ? std::max(0, maxFrame.cx - fw) : QWIDGETSIZE_MAX;
        int maxH = maxFrame.cy > 0 ? std::max(0, maxFrame.cy - fh) : QWIDGETSIZE_MAX;
        m_widget->setMaximumSize(std::min(maxW, QWIDGETSIZE_MAX), std::min(maxH, QWIDGETSIZE_MAX));
        SyncDialogClient(m_widget);
    });
}

CMenu* CWnd::GetSystemMenu(bool revert)
{
    // The menu is made on first use; revert replaces it with an empty one, dropping any items
    // added.
    if (!m_systemMenu || revert)
        m_systemMenu = std::make_unique<CMenu>();
    return m_systemMenu.get();
}

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    // An unknown id, or a plain CWnd without items, does nothing.
    if (CWnd* w = GetDlgItem(id))
        w->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* w = GetDlgItem(id);
    // An unknown id gives an empty string.
    return w ? w->GetWindowText() : std::string();
}

void CWnd::CheckDlgButton(int id, int check)
{
    CallOnUiThread([&] {
        CWnd* w = GetDlgItem(id);
        // Only button widgets take a check, and any nonzero value checks the button.
        if (auto* b = w ? qobject_cast<QAbstractButton*>(w->GetSafeHwnd()) : nullptr)
            b->setChecked(check != 0);
    });
}

int CWnd::IsDlgButtonChecked(int id) const
{
    return CallOnUiThread([&] {
        CWnd* w = GetDlgItem(id);
        auto* b = w ? qobject_cast<QAbstractButton*>(w->GetSafeHwnd()) : nullptr;
        // Gives 1 only for a checked button, else 0, also for ids that are no buttons.
        return b && b->isChecked() ? 1 : 0;
    });
}

bool CWnd::SendEvent(Event& e)
{
    // Lookup order: this class's maps, then default handling for system commands, then the owner
    // window for commands only.
    if (DispatchEvent(e))
        return true;
    if (e.kind == EventKind::SysCommand) {
        // A system command always ends here and counts as handled, even when DefSysCommand does
        // nothing with it.
        DefSysCommand(e.sysCommand);
        return true;
    }
    if (e.kind == EventKind::Command && m_owner)
        return m_owner->SendEvent(e);
    return false;
}

bool CWnd::SendCommand(int id, int code)
{
    return CallOnUiThread([&] {
        // The event is built and dispatched inside the lambda, so its handlers run in the
        // UI-thread call.
        Event e;
        e.kind = EventKind::Command;
        e.id = id;
        e.code = code;
        return SendEvent(e);
    });
}

void CWnd::DefSysCommand(unsigned id)
{
    if (!m_widget)
        return;
    QWidget* w = TopOf(m_widget);
    // The low four bits are masked off before comparing, so a command with bits set there still
    // matches.
    switch (id & 0xFFF0) {
    case SC_MINIMIZE: w->showMinimized(); break;
    case SC_MAXIMIZE: w->showMaximized(); break;
    case SC_RESTORE: w->showNormal(); break;
    // close() raises a close event, which DialogWidget turns into a cancel command.
    case SC_CLOSE: w->close(); break;
    default: break;
    }
}

bool CMenu::AppendMenu(unsigned flags, unsigned id, const std::string& text)
{
    Item item;
    // Only separator, id and text are kept; other flags are dropped, and the call always succeeds.
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.id = id;
    item.text = text;
    m_items.push_back(std::move(item));
    return true;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // Binds only once: a control already attached, or a missing exchange or dialog, is left alone.
    if (control.IsWindow() || !dx || !dx->m_dlg)
        return;
    CWnd* item = dx->m_dlg->GetDlgItem(id);
    // The member control gets the widget of the dialog's item, with the dialog as the owner that
    // receives its unhandled commands.
    if (item)
        control.Attach(item->GetSafeHwnd(), dx->m_dlg);
}

// ---------------------------------------------------------------- dialog widgets

// The top-level or page widget of a CDialog: turns Qt's key, close and
// resize events into the dialog's commands and events.
class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags)
        : QDialog(parent, flags), m_owner(owner)
    {
    }
    CDialog* m_owner;
    bool m_closing = false;
    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client = nullptr;

    // A placement asked for before the window manager framed the window: the
    // frame's size is known only afterwards, and the whole-frame rectangle
    // is put right then (else the window would grow by its frame each run).
    QRect m_wantFrame;
    // Where the window last stood while shown: the platform may report a
    // stale geometry for a window that has just been hidden, and a closing
    // dialog still asks for its rectangle.
    QRect m_lastFrame;
    void done(int r) override
    {
        // Records the frame while the window is still shown; done hides it next.
        m_lastFrame = frameGeometry();
        QDialog::done(r);
    }
    void CheckFrame()
    {
        if (!m_wantFrame.isValid())
            return;
        QRect frame = frameGeometry(), inner = geometry();
        QSize margins(frame.width() - inner.width(), frame.height() - inner.height());
        // Zero margins: still unframed, so the wish waits for a later event or timer tick.
        if (margins.isNull())
            return;
        QRect want = m_wantFrame;
        // Clearing first keeps the resize and move below from applying the wish again through
        // resizeEvent and moveEvent.
        m_wantFrame = QRect();
        if (isMaximized() || isMinimized())
            return;
        // A wanted 640x480 frame with 0x28 margins gives an inner 640x452.
        resize(std::max(1, want.width() - margins.width()), std::max(1, want.height() - margins.height()));
        move(want.topLeft());
    }

    // The size hint is valid even before the bar is shown.
    int MenuHeight() const { return m_menuBar ? m_menuBar->sizeHint().height() : 0; }
    // The menu bar along the top, the client area below it. Done by hand
    // rather than by a layout, so that it holds at once, also while hidden.
    void SyncClient()
    {
        // With a 22-pixel bar, a 300x200 dialog gives the client area 300x178.
        int mh = MenuHeight();
        if (m_menuBar)
            m_menuBar->setGeometry(0, 0, width(), mh);
        if (m_client)
            m_client->setGeometry(0, mh, width(), std::max(0, height() - mh));
    }

protected:
    void keyPressEvent(QKeyEvent* ev) override
    {
        if (!m_owner) {
            QDialog::keyPressEvent(ev);
            return;
        }
        // Plain means no modifier but Shift or the keypad flag, so Ctrl+Enter or Alt+Escape go to
        // QDialog's default handling.
        bool plain = !(ev->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
        // A focused push button takes Enter only if it is visible and enabled; otherwise the
        // default id is sent as a command straight to the dialog, which works even when that
        // button is hidden.
        if (plain && (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter)) {
            // Enter presses a focused button, else the default button, even a
            // hidden one, as a dialog manager does.
            if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isVisible() && b->isEnabled()) {
                b->click();
            } else {
                m_owner->SendCommand(m_owner->m_defaultId);
            }
            // Accepted so that QDialog's own Enter handling does not also run.
            ev->accept();
            return;
        }
        if (plain && ev->key() == Qt::Key_Escape) {
            // Escape sends IDCANCEL through the event maps rather than closing, so the dialog's
            // cancel handler decides whether it ends.
            m_owner->SendCommand(IDCANCEL);
            ev->accept();
            return;
        }
        QDialog::keyPressEvent(ev);
    }
    void reject() override
    {
        // m_closing keeps this from sending a second IDCANCEL while the one from closeEvent is
        // being handled.
        if (m_owner && !m_closing)
            m_owner->SendCommand(IDCANCEL);
    }
    void closeEvent(QCloseEvent* ev) override
    {
        // The close goes through when no dialog owns the widget, the dialog has already ended, or
        // the close comes from within the cancel handling itself.
        if (!m_owner || m_owner->m_ended || m_closing) {
            ev->accept();
            return;
        }
        // The close box is the window menu's Close, which cancels a dialog.
        ev->ignore();
        // The window stays open until the cancel handler ends the dialog; m_closing marks it while
        // the command runs.
        m_closing = true;
        // The cancel handler may destroy the dialog and delete this widget; the QPointer is then
        // null and the member is not touched.
        QPointer<DialogWidget> self(this);
        m_owner->SendCommand(IDCANCEL);
        if (self)
            m_closing = false;
    }
    void resizeEvent(QResizeEvent* ev) override
    {
        QDialog::resizeEvent(ev);
        // The client area is laid out first so that SendSize reports the new client size; a
        // pending frame placement is tried last.
        SyncClient();
        SendSize();
        CheckFrame();
    }
    void moveEvent(QMoveEvent* ev) override
    {
        QDialog::moveEvent(ev);
        CheckFrame();
    }
    void showEvent(QShowEvent* ev) override
    {
        QDialog::showEvent(ev);
        CheckFrame();
        // The frame's extents arrive without an event of their own; look for
        // them a while. Without a window manager there is no frame to wait for.
        for (int ms = 50; ms <= 2000 && m_wantFrame.isValid(); ms += 50)
            QTimer::singleShot(ms, this, [this] { CheckFrame(); });
        QTimer::singleShot(2050, this, [this] { m_wantFrame = QRect(); });
    }
    void changeEvent(QEvent* ev) override
    {
        QDialog::changeEvent(ev);
        // Minimize, maximize and restore change the size type even when the size stays the same,
        // so they send a size event too.
        if (ev->type() == QEvent::WindowStateChange)
            SendSize();
    }

private:
    void SendSize()
    {
        // Sent only while a dialog owns the widget and has a client area; DestroyWindow clears
        // m_owner first.
        if (!m_owner || !m_owner->ClientWidget())
            return;
        Event e;
        e.kind = EventKind::Size;
        // Sizes are those of the client area; a minimized window reports 0x0 with SIZE_MINIMIZED.
        e.sizeType = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        e.cx = isMinimized() ? 0 : m_owner->ClientWidget()->width();
        e.cy = isMinimized() ? 0 : m_owner->ClientWidget()->height();
        m_owner->SendEvent(e);
    }
};

namespace {
void SyncDialogClient(QWidget* w)
{
    if (auto* dw = dynamic_cast<DialogWidget*>(w))
        dw->SyncClient();
}

QRect LastFrame(QWidget* w)
{
    auto* dw = dynamic_cast<DialogWidget*>(w);
    return dw ? dw->m_lastFrame : QRect();
}

void WantFrame(QWidget* w, const QRect& frame)
{
    if (auto* dw = dynamic_cast<DialogWidget*>(w))
        dw->m_wantFrame = frame;
}
} // namespace

// The client area: controls live here, and the dialog's paint handler
// draws here (under the controls).
class ClientArea : public QWidget {
public:
    ClientArea(CDialog* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {}
    CDialog* m_owner;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // m_owner is cleared when the dialog is destroyed, so a late paint draws nothing.
        if (!m_owner)
            return;
        QPainter painter(this);
        // HandlePaint makes this painter current for CPaintDC while the dialog's paint handlers
        // run.
        m_owner->HandlePaint(painter);
    }
    void resizeEvent(QResizeEvent* ev) override
    {
        QWidget::resizeEvent(ev);
        // A page or a window without a frame gets its size events from here.
        if (m_owner && m_owner->GetSafeHwnd() && !m_owner->GetSafeHwnd()->isWindow()) {
            Event e;
            e.kind = EventKind::Size;
            e.cx = width();
            e.cy = height();
            m_owner->SendEvent(e);
        }
    }
};

// ---------------------------------------------------------------- CDialog

CDialog::CDialog(int templateId, CWnd* parent) : m_templateId(templateId), m_parentWnd(parent) {}

// The window is torn down with the object, so a dialog leaving scope also deletes its widgets.
CDialog::~CDialog() { DestroyWindow(); }

const EventMap* CDialog::GetEventMap() const
{
    // Entries for IDOK and IDCANCEL; the map has no base, so lookup ends here.
    static const EventMap map{nullptr,
                              {
                                  OnCommandEntry(IDOK, &CDialog::OnOKCommand),
                                  OnCommandEntry(IDCANCEL, &CDialog::OnCancelCommand),
                              }};
    return &map;
}

CWnd* CDialog::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    // An item whose wrapper holds no live widget is reported as missing.
    return it == m_items.end() || !it->second->IsWindow() ? nullptr : it->second.get();
}

void CDialog::RegisterChild(int id, QWidget* child)
{
    auto wrapper = std::make_unique<CWnd>();
    wrapper->Attach(child, this);
    // A second registration for the same id replaces the first wrapper.
    m_items[id] = std::move(wrapper);
}

bool CDialog::BuildWindow(CWnd* parent)
{
    const DialogTemplate* t = FindDialog(m_templateId);
    if (!t)
        return false;
    // DS_CHILD makes the dialog a page inside its parent's client area instead of a window of its
    // own.
    bool child = (t->style & DS_CHILD) != 0;
    QWidget* parentWidget = nullptr;
    if (parent) {
        // A page goes into a parent dialog's client area below its menu bar; a top-level dialog
        // takes the parent dialog's window itself as parent.
        if (auto* pd = dynamic_cast<CDialog*>(parent); pd && pd->ClientWidget())
            parentWidget = child ? pd->ClientWidget() : pd->GetSafeHwnd();
        else
            parentWidget = parent->GetSafeHwnd();
    }
    Qt::WindowFlags flags;
    if (child) {
        flags = Qt::Widget;
    } else {
        // A dialog without a parent belongs to the active window, as the
        // platform's dialogs do, and is kept in front of it.
        if (!parentWidget && !(t->style & DS_APPWINDOW))
            parentWidget = QApplication::activeWindow();
        // Without minimize or maximize boxes the window is a Qt::Dialog, else a Qt::Window.
        // CustomizeWindowHint means that only the hints added here show.
        bool plain = !(t->style & (DS_MINIMIZEBOX | DS_MAXIMIZEBOX));
        flags = (plain ? Qt::Dialog : Qt::Window) | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (t->style & DS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (t->style & DS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        if (t->style & DS_MAXIMIZEBOX)
            flags |= Qt::WindowMaximizeButtonHint;
        // Without a thick frame the window is marked as fixed in size.
        if (!(t->style & DS_THICKFRAME))
            flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    auto* w = new DialogWidget(this, parentWidget, flags);
    // QDialog makes itself a window whatever it is given; a page is not one.
    if (child)
        w->setWindowFlags(Qt::Widget);
    // The widget is deleted by DestroyWindow, not by Qt when it closes.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(QString::fromLocal8Bit(t->caption.c_str()));
    // Template sizes are in dialog units of the template's font; the desktop's
    // sans font at the same pixel size keeps the texts inside their controls.
    QFont font = QApplication::font();
    // Points become pixels at 96 per inch, rounded to nearest: 8 points gives (768 + 36) / 72 = 11
    // pixels, and never fewer than 9.
    font.setPixelSize(std::max(9, (t->fontPoints * 96 + 36) / 72));
    w->setFont(font);
    w->setProperty("templateId", m_templateId);
    w->setSizeGripEnabled(false);
    if (const MenuTemplate* m = t->menuId ? FindMenu(t->menuId) : nullptr) {
        auto* bar = new QMenuBar(w);
        // Not native, so the bar sits inside the window, where SyncClient places it.
        bar->setNativeMenuBar(false);
        for (const MenuPopupTemplate& p : m->popups) {
            QMenu* menu = bar->addMenu(QString::fromLocal8Bit(p.text.c_str()));
            for (const MenuItemTemplate& item : p.items) {
                // An item without text becomes a separator.
                if (item.text.empty()) {
                    menu->addSeparator();
                    continue;
                }
                QAction* a = menu->addAction(QString::fromLocal8Bit(item.text.c_str()));
                int cmd = item.command;
                a->setProperty("commandId", cmd);
                // Each action sends its command id to the dialog; the connection ends when the
                // widget w is destroyed.
                QObject::connect(a, &QAction::triggered, w, [this, cmd] { SendCommand(cmd); });
            }
        }
        w->m_menuBar = bar;
    }
    auto* client = new ClientArea(this, w);
    client->setObjectName("client");
    w->m_client = client;
    m_client = client;
    m_widget = w;
    m_owner = parent;
    // Cleared so that a rebuilt window starts without stale wrappers.
    m_items.clear();
    int clientW = DluToPixelsX(t->cx), clientH = DluToPixelsY(t->cy);
    client->setMinimumSize(0, 0);
    // The template's size is that of the client area, so the window is made taller by the menu
    // bar: a client 300 high with a 22-pixel bar gives 322.
    w->resize(clientW, clientH + w->MenuHeight());
    w->SyncClient();

    // IDOK is the default command unless a DefPushButton control is found; with several, the last
    // one wins.
    m_defaultId = IDOK;
    for (const ControlTemplate& c : t->controls) {
        QWidget* cw = CreateControlWidget(c, client, this);
        // A control that CreateControlWidget does not build gets no item, and GetDlgItem gives
        // null for its id.
        if (!cw)
            continue;
        if (c.kind == ControlKind::DefPushButton)
            m_defaultId = c.id;
        auto wrapper = std::make_unique<CWnd>();
        wrapper->Attach(cw, this);
        // A repeated id replaces the earlier wrapper.
        m_items[c.id] = std::move(wrapper);
    }
    if (!child) {
        // The window menu, which the window manager will not let us extend.
        auto* sc = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), w);
        // Alt+Space opens the dialog's own window menu while this window is active; pages get
        // none.
        sc->setContext(Qt::WindowShortcut);
        QObject::connect(sc, &QShortcut::activated, w, [this] { ShowSystemMenu(); });
    }
    return true;
}

void CDialog::ShowSystemMenu()
{
    if (!m_widget)
        return;
    QMenu menu(m_widget);
    struct Std { const char* text; unsigned id; };
    QWidget* w = m_widget;
    const Std standard[] = {{"&Restore", SC_RESTORE}, {"Mi&nimize", SC_MINIMIZE},
                            {"Ma&ximize", SC_MAXIMIZE}, {"&Close", SC_CLOSE}};
    for (const Std& s : standard) {
        QAction* a = menu.addAction(s.text);
        a->setData(s.id);
        // Restore is offered only when there is a state to restore from, and Maximize only when
        // the window is not maximized.
        if (s.id == SC_RESTORE)
            a->setEnabled(w->isMaximized() || w->isMinimized());
        if (s.id == SC_MAXIMIZE)
            a->setEnabled(!w->isMaximized());
    }
    // Items appended through GetSystemMenu follow the standard entries.
    if (m_systemMenu) {
        for (const CMenu::Item& item : m_systemMenu->Items()) {
            if (item.separator) {
                menu.addSeparator();
                continue;
            }
            QAction* a = menu.addAction(QString::fromLocal8Bit(item.text.c_str()));
            a->setData(item.id);
        }
    }
    // exec runs a nested event loop until an item is chosen; a dismissed menu gives null.
    QAction* chosen = menu.exec(w->mapToGlobal(QPoint(0, 0)));
    if (!chosen)
        return;
    Event e;
    e.kind = EventKind::SysCommand;
    // The id goes through SendEvent as a system command, so a handler in the event map can take it
    // before DefSysCommand does.
    e.sysCommand = chosen->data().toUInt();
    SendEvent(e);
}

bool CDialog::Create(CWnd* parent)
{
    return CallOnUiThread([&] {
        // A second Create on a built dialog succeeds without rebuilding.
        if (m_widget)
            return true;
        // A parent given here overrides the one from the constructor.
        if (!BuildWindow(parent ? parent : m_parentWnd))
            return false;
        m_ended = false;
        OnInitDialog();
        const DialogTemplate* t = FindDialog(m_templateId);
        // Shown only if the template asks for it and OnInitDialog did not already end the dialog.
        if (t && (t->style & DS_VISIBLE) && !m_ended)
            m_widget->show();
        // OnInitDialog may destroy the window, and then Create reports failure.
        return m_widget != nullptr;
    });
}

void CDialog::DestroyWindow()
{
    // A dialog a worker ran is gone by the time the worker drops it; asking
    // the UI thread, which may be waiting for the worker, would deadlock.
    if (!m_widget)
        return;
    // Checked again inside the UI-thread call, since the window may have gone in the meantime.
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        Event e;
        e.kind = EventKind::Destroy;
        // Destroy handlers run while the widgets still exist.
        DispatchEvent(e);
        QWidget* w = m_widget;
        // Owner pointers are cleared before the delete so that events raised while the widgets go
        // away do not reach the dialog.
        if (auto* dw = dynamic_cast<DialogWidget*>(w))
            dw->m_owner = nullptr;
        if (auto* cw = dynamic_cast<ClientArea*>(m_client.data()))
            cw->m_owner = nullptr;
        m_widget = nullptr;
        m_client = nullptr;
        m_items.clear();
        // The client area and menu bar, children of this widget, go with it.
        delete w;
    });
}

int CDialog::DoModal()
{
    return CallOnUiThread([&] {
        // The window is built when needed; -1 means the template could not be built.
        if (!m_widget && !BuildWindow(m_parentWnd))
            return -1;
        m_ended = false;
        m_result = -1;
        // Reset before OnInitDialog so that a SetWindowPlacement made there is what decides
        // maximizing below.
        m_pendingShow = SW_SHOWNORMAL;
        auto* w = static_cast<DialogWidget*>(m_widget.data());
        w->setWindowModality(Qt::ApplicationModal);
        OnInitDialog();
        if (!m_ended && m_widget) {
            if (const ModalHook& hook = GetModalHook()) {
                // The hook is copied and run from the event loop once exec has started, so it sees
                // the dialog running modally.
                ModalHook copy = hook;
                QTimer::singleShot(0, w, [this, copy] { copy(*this); });
            }
            // m_inModalLoop makes EndDialog finish exec through done instead of only hiding the
            // window.
            m_inModalLoop = true;
            if (m_pendingShow == SW_SHOWMAXIMIZED)
                w->setWindowState(Qt::WindowMaximized);
            // exec returns once done is called; its return value is not used, and the result comes
            // from m_result set by EndDialog.
            w->exec();
            m_inModalLoop = false;
        }
        // Without an EndDialog the result stays -1; the window is destroyed before DoModal returns
        // in either case.
        int result = m_result;
        DestroyWindow();
        return result;
    });
}

void CDialog::EndDialog(int result)
{
    CallOnUiThread([&] {
        m_result = result;
        m_ended = true;
        // With no dialog widget held, only the result and the ended flag are recorded.
        if (auto* w = qobject_cast<QDialog*>(m_widget.data())) {
            // A modeless top-level dialog just hides; a page stays as it is.
            if (m_inModalLoop)
                w->done(result);
            else if (w->isWindow())
                w->hide();
        }
    });
}

bool CDialog::UpdateData(bool save)
{
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    // The result does not depend on the exchange.
    return true;
}

void CDialog::PressButton(int id)
{
    CallOnUiThread([&] {
        CWnd* item = GetDlgItem(id);
        // Clicking a real button emits the same signals a user's click would; an id without a
        // button widget goes straight to the command handlers.
        if (auto* b = item ? qobject_cast<QAbstractButton*>(item->GetSafeHwnd()) : nullptr) {
            b->click();
            return;
        }
        SendCommand(id);
    });
}

bool CDialog::OnInitDialog()
{
    // Controls are filled from the members (save false) before the dialog shows.
    UpdateData(false);
    return true;
}

void CDialog::OnOK()
{
    // Members are read back from the controls before the dialog ends.
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::DefSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == SC_CLOSE) {
        // For a dialog the close system command becomes a cancel, so OnCancel decides.
        SendCommand(IDCANCEL);
        return;
    }
    CWnd::DefSysCommand(id);
}

void CDialog::HandlePaint(QPainter& painter)
{
    // m_painter is set only while the paint event is dispatched; a CPaintDC made in a paint
    // handler picks it up, and one made elsewhere gets null.
    m_painter = &painter;
    Event e;
    e.kind = EventKind::Paint;
    DispatchEvent(e);
    m_painter = nullptr;
}

// ---------------------------------------------------------------- paint DC

CPaintDC::CPaintDC(CWnd* wnd) : m_painter(wnd ? wnd->CurrentPainter() : nullptr)
{
    // Without a current painter no surface is made, and DrawIcon does nothing.
    if (m_painter)
        m_surface = std::make_unique<PainterSurface>(m_painter);
}

CPaintDC::~CPaintDC() = default;

void CPaintDC::DrawIcon(int x, int y, const QIcon& icon)
{
    if (!m_painter || icon.isNull())
        return;
    // Icons are drawn scaled to the fixed 32x32 icon size.
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    icon.paint(m_painter, QRect(x, y, cx, cy));
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    // Unknown metrics are 0.
    default: return 0;
    }
}

CWaitCursor::CWaitCursor()
{
    // Qt stacks override cursors, so each destructor pops the one its constructor pushed.
    CallOnUiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

CWaitCursor::~CWaitCursor()
{
    CallOnUiThread([] { QApplication::restoreOverrideCursor(); });
}

} // namespace plat
