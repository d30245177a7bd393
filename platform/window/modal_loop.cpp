// The modal loop: running a dialog until a button ends it.
#include "platform/window/wnd.h"

#include <QAbstractButton>
#include <QTimer>

#include "platform/window/seams.h"
#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

// Everything runs on the UI thread through CallOnUiThread. The window is built only when no widget
// exists yet, and a failed build answers -1 at once, without entering the loop.
int CDialog::DoModal()
{
    return CallOnUiThread([&] {
        if (!m_widget && !BuildWindow(m_parentWnd))
            return -1;
        // These are reset on every run so that an EndDialog from an earlier run does not end this
        // one at once.
        m_ended = false;
        m_result = -1;
        m_pendingShow = SW_SHOWNORMAL;
        auto* w = static_cast<DialogWidget*>(m_widget.data());
        w->setWindowModality(Qt::ApplicationModal);
        // OnInitDialog may call EndDialog itself or destroy the widget. In either case exec is
        // skipped and the result it set is returned.
        if (OnInitDialog() && m_widget)
            SetFirstFocus();
        if (!m_ended && m_widget) {
            if (const ModalHook& hook = GetModalHook()) {
                ModalHook copy = hook;
                // The hook is posted with delay 0, so it runs once exec's event loop is turning.
                // It works on a copy, so a later SetModalHook does not change this run.
                QTimer::singleShot(0, w, [this, copy] { copy(*this); });
            }
            m_inModalLoop = true;
            if (m_pendingShow == SW_SHOWMAXIMIZED)
                w->setWindowState(Qt::WindowMaximized);
            // Blocks in a nested event loop until EndDialog calls done.
            w->exec();
            m_inModalLoop = false;
        }
        // The result is read before DestroyWindow tears the dialog down.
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
        // m_inModalLoop picks the end: done returns from exec, while outside the loop a top-level
        // dialog is only hidden.
        if (auto* w = qobject_cast<QDialog*>(m_widget.data())) {
            // A modeless top-level dialog just hides; a page stays as it is.
            if (m_inModalLoop)
                w->done(result);
            else if (w->isWindow())
                w->hide();
        }
    });
}

void CDialog::PostCall(std::function<void()> call)
{
    CallOnUiThread([&] {
        // The widget is the timer's context, so the call is dropped if the widget is destroyed
        // before the event loop reaches it.
        if (m_widget)
            QTimer::singleShot(0, m_widget.data(), std::move(call));
    });
}

void CDialog::PressButton(int id)
{
    CallOnUiThread([&] {
        CWnd* item = GetDlgItem(id);
        // Clicking the real button runs its own clicked handlers. An id with no button behind it
        // falls back to sending the command directly.
        if (auto* b = item ? qobject_cast<QAbstractButton*>(item->GetSafeHwnd()) : nullptr) {
            b->click();
            return;
        }
        SendCommand(id);
    });
}

} // namespace plat
