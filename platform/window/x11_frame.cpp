// The window manager's frame extents, read from the X server itself.
//
// Qt learns a frame's size lazily: it reads the extents again only after a
// configure event, so a window framed after its last configure event can
// report no frame for as long as it is not moved. Asking the server (and,
// before the window is mapped, asking the window manager to announce the
// extents it will give) makes the whole-window rectangle known at once.
#include "platform/window/wnd_p.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef MORAVEL_HAVE_XCB
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#endif

namespace plat {

#ifdef MORAVEL_HAVE_XCB
namespace {

xcb_connection_t* Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The 32-bit values of a property, or an empty list when it is not set.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t win, xcb_atom_t prop, xcb_atom_t type)
{
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, win, prop, type, 0, 16), nullptr);
    if (r && r->format == 32 && r->type == type) {
        auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t win)
{
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
    xcb_window_t root = r ? r->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(r);
    return root;
}

bool ReadExtents(xcb_connection_t* c, xcb_window_t win, xcb_atom_t extents, QMargins& out)
{
    std::vector<uint32_t> v = Cardinals(c, win, extents, XCB_ATOM_CARDINAL);
    if (v.size() < 4)
        return false;
    // Left, right, top, bottom; anything absurd is taken as no answer.
    for (uint32_t e : v)
        if (e > 1000)
            return false;
    out = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    return true;
}

} // namespace

bool WmFrameExtents(QWidget* w, bool ask, QMargins& out)
{
    xcb_connection_t* c = Connection();
    if (!c || !w || !w->isWindow())
        return false;
    auto win = xcb_window_t(w->winId());
    xcb_window_t root = RootOf(c, win);
    if (root == XCB_WINDOW_NONE)
        return false;
    static const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    static const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    static const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (extents == XCB_ATOM_NONE)
        return false;
    // Without a window manager there is no frame.
    if (Cardinals(c, root, check, XCB_ATOM_WINDOW).empty()) {
        out = QMargins();
        return true;
    }
    if (ReadExtents(c, win, extents, out))
        return true;
    if (!ask || request == XCB_ATOM_NONE)
        return false;
    // The window manager sets the property on request, also on a window it
    // has not framed yet; it answers within a few milliseconds.
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = win;
    ev.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    for (int i = 0; i < 200; ++i) {
        if (ReadExtents(c, win, extents, out))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

#else

bool WmFrameExtents(QWidget*, bool, QMargins&) { return false; }

#endif

} // namespace plat
