// A dialog's widgets turn Qt's key, close and resize events into the
// dialog's commands and size events.
#include "platform/window/wnd.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "platform/window/wnd_p.h"

namespace plat {

void DialogWidget::keyPressEvent(QKeyEvent* ev)
{
    if (!m_owner) {
        QDialog::keyPressEvent(ev);
        return;
    }
    bool plain = !(ev->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    if (plain && (ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter)) {
        // Enter presses a focused button, else the default button, even a
        // hidden one, as a dialog manager does; a disabled default button
        // is not pressed.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isVisible() && b->isEnabled()) {
            b->click();
        } else {
            CWnd* def = m_owner->GetDlgItem(m_owner->m_defaultId);
            if (!def || def->GetSafeHwnd()->isEnabled())
                m_owner->SendCommand(m_owner->m_defaultId);
        }
        ev->accept();
        return;
    }
    if (plain && ev->key() == Qt::Key_Escape) {
        m_owner->SendCommand(IDCANCEL);
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

void DialogWidget::reject()
{
    if (m_owner && !m_closing)
        m_owner->SendCommand(IDCANCEL);
}

void DialogWidget::closeEvent(QCloseEvent* ev)
{
    if (!m_owner || m_owner->m_ended || m_closing) {
        ev->accept();
        return;
    }
    // The close box is the window menu's Close, which cancels a dialog.
    ev->ignore();
    m_closing = true;
    QPointer<DialogWidget> self(this);
    m_owner->SendCommand(IDCANCEL);
    if (self)
        m_closing = false;
}

void DialogWidget::resizeEvent(QResizeEvent* ev)
{
    QDialog::resizeEvent(ev);
    SyncClient();
    SendSize();
    CheckFrame();
}

void DialogWidget::changeEvent(QEvent* ev)
{
    QDialog::changeEvent(ev);
    if (ev->type() == QEvent::WindowStateChange)
        SendSize();
}

bool DialogWidget::event(QEvent* ev)
{
    bool done = QDialog::event(ev);
    if ((ev->type() == QEvent::Show || ev->type() == QEvent::WindowActivate) && m_markFocus) {
        // Showing and activating the window hide the marker; show it again
        // once they are over.
        if (ev->type() == QEvent::WindowActivate)
            m_markFocus = false;
        setAttribute(Qt::WA_KeyboardFocusChange);
        QMetaObject::invokeMethod(this, [this] {
            setAttribute(Qt::WA_KeyboardFocusChange);
            if (QWidget* f = focusWidget())
                f->update();
        }, Qt::QueuedConnection);
    }
    return done;
}

void DialogWidget::SendSize()
{
    if (!m_owner || !m_owner->ClientWidget())
        return;
    Event e;
    e.kind = EventKind::Size;
    e.sizeType = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    e.cx = isMinimized() ? 0 : m_owner->ClientWidget()->width();
    e.cy = isMinimized() ? 0 : m_owner->ClientWidget()->height();
    m_owner->SendEvent(e);
}

void ClientArea::resizeEvent(QResizeEvent* ev)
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

} // namespace plat
