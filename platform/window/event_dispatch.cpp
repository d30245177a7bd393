// Event tables: how an event finds its handler, and where unhandled
// commands and window-menu commands go.
#include "platform/window/wnd.h"


#include "platform/window/threads.h"
#include "platform/window/wnd_p.h"

namespace plat {

// Looks in this object's table first, then in each base table in turn; the first matching entry
// handles the event and no later entry is called. An entry id of -1 matches every id, and the code
// is compared only for Command and Notify events.
bool CCmdTarget::DispatchEvent(Event& e)
{
    for (const EventMap* map = GetEventMap(); map; map = map->base) {
        for (const EventEntry& entry : map->entries) {
            if (entry.kind != e.kind)
                continue;
            if (entry.id != -1 && entry.id != e.id)
                continue;
            if ((e.kind == EventKind::Command || e.kind == EventKind::Notify) && entry.code != e.code)
                continue;
            entry.call(this, e);
            return true;
        }
    }
    return false;
}

bool CWnd::SendEvent(Event& e)
{
    if (DispatchEvent(e))
        return true;
    // An unhandled window-menu command falls to the default action and counts as handled; an
    // unhandled command climbs to the owner window.
    if (e.kind == EventKind::SysCommand) {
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
    // The low four bits are masked off, so an id that carries extra bits there still selects its
    // action.
    switch (id & 0xFFF0) {
    case SC_MINIMIZE: w->showMinimized(); break;
    case SC_MAXIMIZE: w->showMaximized(); break;
    case SC_RESTORE: w->showNormal(); break;
    case SC_CLOSE: w->close(); break;
    default: break;
    }
}

void CDialog::DefSysCommand(unsigned id)
{
    if ((id & 0xFFF0) == SC_CLOSE) {
        SendCommand(IDCANCEL);
        return;
    }
    CWnd::DefSysCommand(id);
}

} // namespace plat
