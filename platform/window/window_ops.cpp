// Operations on one window or control: rectangles, showing, enabling,
// texts, focus, redrawing and the check state of buttons.
#include "platform/window/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

QWidget* ClientWidgetOf(const CWnd* wnd)
{
    if (auto* dlg = dynamic_cast<const CDialog*>(wnd); dlg && dlg->ClientWidget())
        return dlg->ClientWidget();
    return wnd->GetSafeHwnd();
}

QString FromLocal(const std::string& s) { return ToQt(s); }
std::string ToLocal(const QString& s) { return FromQt(s); }

namespace {
CRect Offset(const CRect& r, QPoint by)
{
    return CRect(r.left + by.x(), r.top + by.y(), r.right + by.x(), r.bottom + by.y());
}
} // namespace

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget, CWnd* owner)
{
    m_widget = widget;
    m_owner = owner;
}

int CWnd::GetDlgCtrlID() const
{
    return m_widget ? m_widget->property("ctrlId").toInt() : 0;
}

CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

void CWnd::GetWindowRect(CRect& rect) const
{
    CallOnUiThread([&] {
        if (!m_widget) {
            rect = CRect();
            return;
        }
        QRect r = m_widget->isWindow() ? WholeFrame(m_widget)
                                       : QRect(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
        if (!m_widget->isVisible())
            if (QRect last = LastFrame(m_widget); last.isValid())
                r = last;
        rect = CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    });
}

void CWnd::GetClientRect(CRect& rect) const
{
    CallOnUiThread([&] {
        QWidget* w = ClientWidgetOf(this);
        rect = w ? CRect(0, 0, w->width(), w->height()) : CRect();
    });
}

void CWnd::ScreenToClient(CRect& rect) const
{
    CallOnUiThread([&] {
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

void CWnd::ShowWindow(unsigned cmd)
{
    CallOnUiThread([&] {
        if (!m_widget)
            return;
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
        ClientWidgetOf(this)->update();
    });
}

void CWnd::UpdateWindow()
{
    CallOnUiThread([&] {
        if (m_widget)
            m_widget->repaint();
    });
}

void CWnd::SetRedraw(bool redraw)
{
    CallOnUiThread([&] {
        if (m_widget)
            m_widget->setUpdatesEnabled(redraw);
    });
}

bool CWnd::IsZoomed() const
{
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
        if (merged.isNull() || big)
            merged = icon;
        else
            for (const QSize& s : icon.availableSizes())
                merged.addPixmap(icon.pixmap(s));
        m_widget->setWindowIcon(merged);
    });
}

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* w = GetDlgItem(id))
        w->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* w = GetDlgItem(id);
    return w ? w->GetWindowText() : std::string();
}

void CWnd::CheckDlgButton(int id, int check)
{
    CallOnUiThread([&] {
        CWnd* w = GetDlgItem(id);
        if (auto* b = w ? qobject_cast<QAbstractButton*>(w->GetSafeHwnd()) : nullptr)
            b->setChecked(check != 0);
    });
}

int CWnd::IsDlgButtonChecked(int id) const
{
    return CallOnUiThread([&] {
        CWnd* w = GetDlgItem(id);
        auto* b = w ? qobject_cast<QAbstractButton*>(w->GetSafeHwnd()) : nullptr;
        return b && b->isChecked() ? 1 : 0;
    });
}

} // namespace plat
