// Painting: a dialog's paint handler draws on its client area through a
// paint DC; system metrics and the wait cursor.
#include "platform/window/wnd.h"

#include <QApplication>
#include <QPainter>

#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

// Paint events of the client area are forwarded to the owning dialog; without an owner nothing is
// drawn.
void ClientArea::paintEvent(QPaintEvent*)
{
    if (!m_owner)
        return;
    QPainter painter(this);
    m_owner->HandlePaint(painter);
}

void CDialog::HandlePaint(QPainter& painter)
{
    // The painter is exposed only while the paint event is dispatched. Clearing it afterwards
    // stops a CPaintDC made later from reaching this stack painter.
    m_painter = &painter;
    Event e;
    e.kind = EventKind::Paint;
    DispatchEvent(e);
    m_painter = nullptr;
}

// A null window, or no paint in progress, gives a null painter, and every drawing call then does
// nothing.
CPaintDC::CPaintDC(CWnd* wnd) : m_painter(wnd ? wnd->CurrentPainter() : nullptr) {}

CPaintDC::~CPaintDC() = default;

double CPaintDC::DeviceRatio() const
{
    return m_painter && m_painter->device() ? m_painter->device()->devicePixelRatioF() : 1.0;
}

void CPaintDC::DrawIcon(int x, int y, const QIcon& icon)
{
    if (!m_painter || icon.isNull())
        return;
    // Icons are always drawn at the fixed 32x32 metric; QIcon::paint scales the icon to that
    // rectangle.
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    icon.paint(m_painter, QRect(x, y, cx, cy));
}

int GetSystemMetrics(int index)
{
    // Fixed sizes; any index not listed answers 0.
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    default: return 0;
    }
}

CWaitCursor::CWaitCursor()
{
    // Qt stacks override cursors, so nested CWaitCursor objects unwind in order, each destructor
    // restoring once.
    CallOnUiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

CWaitCursor::~CWaitCursor()
{
    CallOnUiThread([] { QApplication::restoreOverrideCursor(); });
}

} // namespace plat
