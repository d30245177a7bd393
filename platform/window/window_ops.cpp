// Operations on one window or control: rectangles, showing, enabling,
// texts, focus, redrawing and the check state of buttons.
#include "platform/window/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/window/on_widget_p.h"
#include "platform/window/text.h"
#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

// A dialog with a client widget answers with that client area below its menu bar. Any other window
// answers with its own widget, which is null once the widget is gone.
QWidget* ClientWidgetOf(const CWnd* wnd)
{
    if (auto* dlg = dynamic_cast<const CDialog*>(wnd); dlg && dlg->ClientWidget())
        return dlg->ClientWidget();
    return wnd->GetSafeHwnd();
}

QString FromLocal(const std::string& s) { return ToQt(s); }
std::string ToLocal(const QString& s) { return FromQt(s); }

namespace {
// Shifts every edge by the same amount: (10,10,50,40) moved by (-100,-20) gives (-90,-10,-50,20).
CRect Offset(const CRect& r, QPoint by)
{
    return CRect(r.left + by.x(), r.top + by.y(), r.right + by.x(), r.bottom + by.y());
}
} // namespace

CWnd::~CWnd() = default;

void CWnd::Attach(QWidget* widget, CWnd* owner)
{
    // Nothing is owned here. m_widget is a QPointer, so it reads null after the widget's dialog
    // destroys it.
    m_widget = widget;
    m_owner = owner;
}

int CWnd::GetDlgCtrlID() const
{
    // The id is the widget's "ctrlId" property. It is 0 without a widget or when the property is
    // not set.
    return m_widget ? m_widget->property("ctrlId").toInt() : 0;
}

// A plain window has no controls by id, so every lookup gives null. CDialog overrides this.
CWnd* CWnd::GetDlgItem(int) const { return nullptr; }

void CWnd::GetWindowRect(CRect& rect) const
{
    rect = OnWidget<QWidget>(this, CRect(), [](QWidget& w) {
        // A top-level window reports its whole frame, decorations included. A control reports its
        // own size at its top-left corner on the screen.
        QRect r = w.isWindow() ? WholeFrame(&w) : QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
        // A window hidden after its dialog ended reports the frame recorded in done(). Its
        // placement can then still be read after it closes.
        if (!w.isVisible())
            if (QRect last = LastFrame(&w); last.isValid())
                r = last;
        return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
    });
}

void CWnd::GetClientRect(CRect& rect) const
{
    CallOnUiThread([&] {
        QWidget* w = ClientWidgetOf(this);
        // The origin is always 0,0. Without a widget the rectangle is empty.
        rect = w ? CRect(0, 0, w->width(), w->height()) : CRect();
    });
}

void CWnd::ScreenToClient(CRect& rect) const
{
    CallOnUiThread([&] {
        // Takes away the client area's screen origin. Without a widget the rectangle stays as it
        // was.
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
    OnWidget<QWidget>(this, [&](QWidget& w) {
        // SW_RESTORE acts like SW_SHOWNORMAL, and SW_SHOW or any unknown value just shows the
        // window.
        switch (cmd) {
        case SW_HIDE: w.hide(); break;
        case SW_SHOWMAXIMIZED: w.showMaximized(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: w.showMinimized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: w.showNormal(); break;
        default: w.show(); break;
        }
    });
}

bool CWnd::IsWindowVisible() const
{
    return OnWidget<QWidget>(this, false, [](QWidget& w) { return w.isVisible(); });
}

void CWnd::EnableWindow(bool enable)
{
    OnWidget<QWidget>(this, [&](QWidget& w) { w.setEnabled(enable); });
}

bool CWnd::IsWindowEnabled() const
{
    return OnWidget<QWidget>(this, false, [](QWidget& w) { return w.isEnabled(); });
}

void CWnd::SetWindowText(const std::string& text)
{
    OnWidget<QWidget>(this, [&](QWidget& w) {
        // Each branch sets the text the user sees on that kind of widget: a button's label, an
        // edit's contents, a label's text or a group box's title. Any other widget gets its window
        // title, which is the caption of a top-level window. GetWindowText reads them back in the
        // same order.
        QString t = FromLocal(text);
        if (auto* b = qobject_cast<QAbstractButton*>(&w))
            b->setText(t);
        else if (auto* e = qobject_cast<QLineEdit*>(&w))
            e->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(&w))
            l->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(&w))
            g->setTitle(t);
        else
            w.setWindowTitle(t);
    });
}

std::string CWnd::GetWindowText() const
{
    return OnWidget<QWidget>(this, std::string(), [](QWidget& w) {
        if (auto* b = qobject_cast<QAbstractButton*>(&w))
            return ToLocal(b->text());
        if (auto* e = qobject_cast<QLineEdit*>(&w))
            return ToLocal(e->text());
        if (auto* l = qobject_cast<QLabel*>(&w))
            return ToLocal(l->text());
        if (auto* g = qobject_cast<QGroupBox*>(&w))
            return ToLocal(g->title());
        return ToLocal(w.windowTitle());
    });
}

void CWnd::SetFocus()
{
    OnWidget<QWidget>(this, [](QWidget& w) { w.setFocus(Qt::OtherFocusReason); });
}

bool CWnd::HasFocus() const
{
    return OnWidget<QWidget>(this, false, [](QWidget& w) { return w.hasFocus(); });
}

void CWnd::Invalidate()
{
    OnWidget<QWidget>(this, [&](QWidget& w) {
        w.update();
        // A dialog paints in its client widget, a separate child, so that one is scheduled too.
        // For other windows both calls reach the same widget, and Qt merges repeated update
        // requests.
        ClientWidgetOf(this)->update();
    });
}

void CWnd::UpdateWindow()
{
    // Paints at once, where update() would only schedule a paint.
    OnWidget<QWidget>(this, [](QWidget& w) { w.repaint(); });
}

void CWnd::SetRedraw(bool redraw)
{
    OnWidget<QWidget>(this, [&](QWidget& w) { w.setUpdatesEnabled(redraw); });
}

bool CWnd::IsZoomed() const
{
    return OnWidget<QWidget>(this, false, [](QWidget& w) { return TopOf(&w)->isMaximized(); });
}

bool CWnd::IsIconic() const
{
    return OnWidget<QWidget>(this, false, [](QWidget& w) { return TopOf(&w)->isMinimized(); });
}

void CWnd::SetIcon(const QIcon& icon, bool big)
{
    OnWidget<QWidget>(this, [&](QWidget& w) {
        // Qt keeps one icon with all its sizes; the window manager picks the
        // small or big one from it.
        QIcon merged = w.windowIcon();
        // A big icon, or the first one set, replaces the whole icon, and a small one adds its
        // sizes to the icon already there. Big then small keeps both drawings. Small then big
        // keeps only the big one.
        if (merged.isNull() || big)
            merged = icon;
        else
            for (const QSize& s : icon.availableSizes())
                merged.addPixmap(icon.pixmap(s));
        w.setWindowIcon(merged);
    });
}

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    // Does nothing when no control has the id, as always on a plain CWnd.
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
        // Widgets that are not buttons are passed over. Any non-zero check, 2 included, means
        // checked.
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
