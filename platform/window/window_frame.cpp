// Frames and placement: a top-level window's whole-frame rectangle as the
// program stores it, against the inner geometry that Qt moves and sizes.
#include "platform/window/wnd.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

QMargins FrameMargins(QWidget* w, bool ask)
{
    if (!w->isWindow())
        return QMargins();
    if (!w->testAttribute(Qt::WA_WState_Created))
        w->winId();
    QRect frame = w->frameGeometry(), inner = w->geometry();
    QMargins m(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
               frame.bottom() - inner.bottom());
    if (!m.isNull())
        return m;
    // Qt may not have learnt the frame yet (it reads it again only on its
    // next configure event); the server knows it.
    QMargins x;
    if (WmFrameExtents(w, ask, x))
        return x;
    return m;
}

QRect WholeFrame(QWidget* w) { return w->geometry().marginsAdded(FrameMargins(w)); }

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

// ---------------------------------------------------------------- dialog frames

void DialogWidget::done(int r)
{
    m_lastFrame = WholeFrame(this);
    QDialog::done(r);
}

void DialogWidget::CheckFrame()
{
    if (!m_wantFrame.isValid())
        return;
    QMargins margins = FrameMargins(this);
    if (margins.isNull())
        return;
    QRect want = m_wantFrame;
    m_wantFrame = QRect();
    if (isMaximized() || isMinimized())
        return;
    setGeometry(want.marginsRemoved(margins));
}

int DialogWidget::MenuHeight() const { return m_menuBar ? m_menuBar->sizeHint().height() : 0; }

void DialogWidget::SyncClient()
{
    int mh = MenuHeight();
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), mh);
    if (m_client)
        m_client->setGeometry(0, mh, width(), std::max(0, height() - mh));
}

void DialogWidget::moveEvent(QMoveEvent* ev)
{
    QDialog::moveEvent(ev);
    CheckFrame();
}

void DialogWidget::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    CheckFrame();
    // The frame's extents arrive without an event of their own; look for
    // them a while (a busy window manager may take seconds). Without a
    // window manager there is no frame to wait for.
    for (int ms = 50; ms <= 8000 && m_wantFrame.isValid(); ms += ms < 2000 ? 50 : 250)
        QTimer::singleShot(ms, this, [this] { CheckFrame(); });
    QTimer::singleShot(8050, this, [this] { m_wantFrame = QRect(); });
}

// ---------------------------------------------------------------- placement

// A stored rectangle brought where the user can see it, as the desktop does
// when it restores a placement: no larger than the work area of the screen
// it is on (or the nearest), and moved into that area when nothing of it
// would show there.
CRect VisiblePlacement(const CRect& stored, QWidget* w)
{
    long long left = stored.left, top = stored.top;
    long long width = std::max(1LL, (long long)stored.right - stored.left);
    long long height = std::max(1LL, (long long)stored.bottom - stored.top);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPoint centre(int(std::clamp(left + width / 2, (long long)INT_MIN / 2, (long long)INT_MAX / 2)),
                  int(std::clamp(top + height / 2, (long long)INT_MIN / 2, (long long)INT_MAX / 2)));
    if (QScreen* at = QGuiApplication::screenAt(centre))
        screen = at;
    else if (w && w->screen())
        screen = w->screen();
    if (!screen)
        return stored;
    QRect work = screen->availableGeometry();
    width = std::min<long long>(width, work.width());
    height = std::min<long long>(height, work.height());
    bool showsX = left < (long long)work.x() + work.width() && left + width > work.x();
    bool showsY = top < (long long)work.y() + work.height() && top + height > work.y();
    if (!showsX || !showsY) {
        left = std::clamp<long long>(left, work.x(), (long long)work.x() + work.width() - width);
        top = std::clamp<long long>(top, work.y(), (long long)work.y() + work.height() - height);
    }
    return CRect(int(left), int(top), int(left + width), int(top + height));
}


bool CWnd::SetWindowPlacement(const WindowPlacement& wp)
{
    return CallOnUiThread([&] {
        if (!m_widget)
            return false;
        const CRect r = VisiblePlacement(wp.rcNormalPosition, m_widget);
        QWidget* w = m_widget;
        bool wasMax = w->isMaximized();
        if (wasMax || w->isMinimized())
            w->setWindowState(Qt::WindowNoState);
        // The normal rectangle is the whole frame. The window manager tells
        // the frame's extents on request before it frames the window, so the
        // inside is put where the frame will leave it; only when it does not
        // answer is the rectangle put right once the frame has come.
        QMargins m = FrameMargins(w);
        bool known = !m.isNull() || WmFrameExtents(w, true, m);
        QRect inner(r.left + m.left(), r.top + m.top(), std::max(1, r.Width() - m.left() - m.right()),
                    std::max(1, r.Height() - m.top() - m.bottom()));
        w->setGeometry(inner);
        SyncDialogClient(w);
        if (!known)
            WantFrame(w, QRect(r.left, r.top, r.Width(), r.Height()));
        unsigned show = wp.showCmd;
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
        QRect whole = n.marginsAdded(FrameMargins(w));
        wp.rcNormalPosition = CRect(whole.x(), whole.y(), whole.x() + whole.width(), whole.y() + whole.height());
        wp.showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : w->isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
        return true;
    });
}

void CWnd::SetTrackSizeLimits(CSize minFrame, CSize maxFrame)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
        QMargins m = FrameMargins(m_widget);
        int fw = m.left() + m.right(), fh = m.top() + m.bottom();
        m_widget->setMinimumSize(std::max(0, minFrame.cx - fw), std::max(0, minFrame.cy - fh));
        int maxW = maxFrame.cx > 0 ? std::max(0, maxFrame.cx - fw) : QWIDGETSIZE_MAX;
        int maxH = maxFrame.cy > 0 ? std::max(0, maxFrame.cy - fh) : QWIDGETSIZE_MAX;
        m_widget->setMaximumSize(std::min(maxW, QWIDGETSIZE_MAX), std::min(maxH, QWIDGETSIZE_MAX));
        SyncDialogClient(m_widget);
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
            QMargins m = FrameMargins(m_widget);
            m_widget->setGeometry(x + m.left(), y + m.top(), std::max(0, cx - m.left() - m.right()),
                                  std::max(0, cy - m.top() - m.bottom()));
            SyncDialogClient(m_widget);
        } else {
            m_widget->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
        }
        if (repaint)
            m_widget->update();
    });
}

} // namespace plat
