// Frames and placement: a top-level window's whole-frame rectangle as the
// program stores it, against the inner geometry that Qt moves and sizes.
#include "platform/wnd.h"

#include <QMenuBar>
#include <QTimer>
#include <algorithm>

#include "platform/threads.h"
#include "platform/wnd_p.h"

namespace plat {

// Converts between the whole-frame rectangles the program stores and passes, and the inner
// geometry that Qt moves and resizes, by adding or taking off the difference between frameGeometry
// and geometry. The margins are measured after the native window is made to exist; while they are
// still zero, the wanted frame is handed to the dialog widget, and its CheckFrame applies it once
// a later move, show or timer tick finds a real frame. The placement, size-limit and move calls
// run their work through CallOnUiThread. After resizing a top-level widget they call
// SyncDialogClient, so a dialog's menu bar and client area follow at once.
QSize FrameMargins(QWidget* w)
{
    // winId() creates the native window when there is none yet; without one there is no frame to
    // measure.
    if (!w->testAttribute(Qt::WA_WState_Created))
        w->winId();
    QRect frame = w->frameGeometry(), inner = w->geometry();
    // Only the total the frame adds is kept, not where it sits on each side: a frame of 810x630
    // around an inner 800x600 gives 10x30.
    return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

// dynamic_cast lets these helpers take any widget; only a DialogWidget has the state they touch.
void SyncDialogClient(QWidget* w)
{
    if (auto* dw = dynamic_cast<DialogWidget*>(w))
        dw->SyncClient();
}

QRect LastFrame(QWidget* w)
{
    auto* dw = dynamic_cast<DialogWidget*>(w);
    // An invalid rectangle tells the caller there is no remembered frame.
    return dw ? dw->m_lastFrame : QRect();
}

void WantFrame(QWidget* w, const QRect& frame)
{
    if (auto* dw = dynamic_cast<DialogWidget*>(w))
        dw->m_wantFrame = frame;
}

// ---------------------------------------------------------------- dialog frames

void DialogWidget::done(int r)
{
    // Taken before QDialog::done hides the window, so asking for the rectangle of the closed
    // dialog gives where it stood rather than the platform's stale geometry.
    m_lastFrame = frameGeometry();
    QDialog::done(r);
}

void DialogWidget::CheckFrame()
{
    // Nothing is pending: no placement waited for the frame, or the wish was already applied or
    // dropped.
    if (!m_wantFrame.isValid())
        return;
    QRect frame = frameGeometry(), inner = geometry();
    QSize margins(frame.width() - inner.width(), frame.height() - inner.height());
    // Zero margins mean the window is not framed yet; the wish is kept for the next move, show or
    // timer tick.
    if (margins.isNull())
        return;
    QRect want = m_wantFrame;
    // Cleared before the resize and move below, which raise events that call CheckFrame again;
    // with the wish gone those calls return at once.
    m_wantFrame = QRect();
    // A maximized or minimized window keeps its state, and the wish is dropped instead of applied.
    if (isMaximized() || isMinimized())
        return;
    // A wanted 820x640 frame with 20x40 margins gives an inner 800x600; max(1, …) keeps the size
    // positive when the margins exceed the wish.
    resize(std::max(1, want.width() - margins.width()), std::max(1, want.height() - margins.height()));
    // For a top-level widget Qt's move places the frame's top-left corner, so the whole-frame
    // origin is passed unchanged.
    move(want.topLeft());
}

// The size hint is used, not the current height, so the height is right before the bar has been
// laid out or shown.
int DialogWidget::MenuHeight() const { return m_menuBar ? m_menuBar->sizeHint().height() : 0; }

void DialogWidget::SyncClient()
{
    int mh = MenuHeight();
    // A 400x300 dialog with a 24-pixel bar puts the client area at 0,24 sized 400x276; max(0, …)
    // covers a window shorter than its bar.
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), mh);
    if (m_client)
        m_client->setGeometry(0, mh, width(), std::max(0, height() - mh));
}

void DialogWidget::moveEvent(QMoveEvent* ev)
{
    QDialog::moveEvent(ev);
    // A move can be the first event after the window manager framed the window.
    CheckFrame();
}

void DialogWidget::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    // Tried at once, since the frame may already be known when the window appears.
    CheckFrame();
    // The frame's extents arrive without an event of their own; look for
    // them a while. Without a window manager there is no frame to wait for.
    for (int ms = 50; ms <= 2000 && m_wantFrame.isValid(); ms += 50)
        QTimer::singleShot(ms, this, [this] { CheckFrame(); });
    // Fires after the last retry at 2000 ms and drops any wish still pending, so a later move
    // cannot jump the window back to it.
    QTimer::singleShot(2050, this, [this] { m_wantFrame = QRect(); });
}

// ---------------------------------------------------------------- placement

bool CWnd::SetWindowPlacement(const WindowPlacement& wp)
{
    return CallOnUiThread([&] {
        // With no widget there is nothing to place, and false is returned.
        if (!m_widget)
            return false;
        const CRect& r = wp.rcNormalPosition;
        QWidget* w = m_widget;
        bool wasMax = w->isMaximized();
        // The normal rectangle is that of the restored window, so a maximized or minimized window
        // is restored first; its state comes back below from showCmd.
        if (wasMax || w->isMinimized())
            w->setWindowState(Qt::WindowNoState);
        // The normal rectangle is the whole frame; the frame's own width is
        // known only once the window manager has framed the window.
        QSize margins = FrameMargins(w);
        int fw = margins.width(), fh = margins.height();
        // A stored frame 0,0–820,640 with 20x40 margins moves the window to 0,0 and gives it an
        // inner 800x600.
        w->move(r.left, r.top);
        w->resize(std::max(1, r.Width() - fw), std::max(1, r.Height() - fh));
        SyncDialogClient(w);
        // With zero margins the inner size was just set to the whole frame; the rectangle is
        // remembered so that CheckFrame takes the real margins off later.
        if (margins.isNull())
            WantFrame(w, QRect(r.left, r.top, r.Width(), r.Height()));
        unsigned show = wp.showCmd;
        // A hidden dialog is not shown here: the command is stored in m_pendingShow for whoever
        // shows it, and only the window state is set.
        if (auto* dlg = dynamic_cast<CDialog*>(this); dlg && !w->isVisible()) {
            dlg->m_pendingShow = show;
            if (show == SW_SHOWMAXIMIZED)
                w->setWindowState(Qt::WindowMaximized);
            else if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE)
                w->setWindowState(Qt::WindowMinimized);
            return true;
        }
        // Visible windows and windows that are not dialogs get the show command at once.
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
        // normalGeometry can be invalid (Qt gives an empty one for child widgets), hence the
        // fallback to the current geometry.
        QRect n = w->normalGeometry();
        if (!n.isValid())
            n = w->geometry();
        QRect frame = w->frameGeometry(), inner = w->geometry();
        // fl and ft are the frame's left and top thickness, fw and fh its total extra size. An
        // inner 100,130 800x600 in a frame at 90,100 sized 820x640 gives 90,100–910,740.
        int fl = inner.x() - frame.x(), ft = inner.y() - frame.y();
        int fw = frame.width() - inner.width(), fh = frame.height() - inner.height();
        wp.rcNormalPosition = CRect(n.x() - fl, n.y() - ft, n.x() - fl + n.width() + fw, n.y() - ft + n.height() + fh);
        wp.showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : w->isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        return true;
    });
}

void CWnd::SetTrackSizeLimits(CSize minFrame, CSize maxFrame)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        // Limits are given for the whole frame and turned into inner sizes with the current
        // margins: a 300x200 minimum with 20x40 margins becomes 280x160.
        QRect frame = m_widget->frameGeometry(), inner = m_widget->geometry();
        int fw = frame.width() - inner.width(), fh = frame.height() - inner.height();
        m_widget->setMinimumSize(std::max(0, minFrame.cx - fw), std::max(0, minFrame.cy - fh));
        // A maximum of zero or less means no limit on that side.
        int maxW = maxFrame.cx > 0 ? std::max(0, maxFrame.cx - fw) : QWIDGETSIZE_MAX;
        int maxH = maxFrame.cy > 0 ? std::max(0, maxFrame.cy - fh) : QWIDGETSIZE_MAX;
        // min keeps each maximum within Qt's largest widget size.
        m_widget->setMaximumSize(std::min(maxW, QWIDGETSIZE_MAX), std::min(maxH, QWIDGETSIZE_MAX));
        // Keeps a dialog's menu bar and client area matched to any size that the new limits
        // forced.
        SyncDialogClient(m_widget);
    });
}

void CWnd::MoveWindow(const CRect& rect, bool repaint)
{
    // Width and Height are taken as whole-frame sizes when the window is top-level.
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint);
}

void CWnd::MoveWindow(int x, int y, int cx, int cy, bool repaint)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        // A top-level window is placed by its whole frame, so the frame's extra size is taken off:
        // cx 820 with an extra width of 20 gives an inner width of 800.
        if (m_widget->isWindow()) {
            QSize extra = FrameMargins(m_widget);
            m_widget->move(x, y);
            m_widget->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
            SyncDialogClient(m_widget);
        } else {
            // A child is positioned in its parent's coordinates, with no frame to remove.
            m_widget->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
        }
        // update only schedules a repaint.
        if (repaint)
            m_widget->update();
    });
}

} // namespace plat
