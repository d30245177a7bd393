// The one way a wrapper reaches its widget; private to the platform layer.
//
// Every operation on a control runs on the UI thread, as a sent message
// would: a worker that asks waits until it has run there, and the UI thread
// itself runs it at once (CallOnUiThread). There the wrapper's widget is
// looked up afresh, since the dialog that owns it may have destroyed it.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/window/threads.h"
#include "platform/window/wnd.h"

namespace plat {

// Runs `fn(widget)` with the wrapper's widget as a W and returns what it
// returns. A wrapper without a window, or whose widget is not a W, answers
// `fallback` and `fn` does not run.
template <class W, class F, class R = std::invoke_result_t<F&, W&>>
R OnWidget(const CWnd* wnd, std::type_identity_t<R> fallback, F&& fn)
{
    return CallOnUiThread([&]() -> R {
        if (W* w = dynamic_cast<W*>(wnd->GetSafeHwnd()))
            return fn(*w);
        return std::move(fallback);
    });
}

// The same for an action that answers nothing: without a W it does nothing.
template <class W, class F>
void OnWidget(const CWnd* wnd, F&& fn)
{
    static_assert(std::is_void_v<std::invoke_result_t<F&, W&>>, "an answer needs a fallback");
    CallOnUiThread([&] {
        if (W* w = dynamic_cast<W*>(wnd->GetSafeHwnd()))
            fn(*w);
    });
}

} // namespace plat
