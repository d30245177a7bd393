/*
 * Process-wide resource tables keyed by id, filled by the Register calls and read by the Find and
 * Load calls. All tables share one mutex. Registering an id again replaces its entry. Find returns
 * a pointer into a map, while Load returns a copy, or an empty value when the id is unknown.
 */
#include "platform/window/resources.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct Tables {
    std::mutex mutex;
    std::map<int, DialogTemplate> dialogs;
    std::map<int, MenuTemplate> menus;
    std::map<int, std::string> strings;
    std::map<int, QIcon> icons;
    std::map<std::pair<int, int>, QImage> bitmaps;   // by id and scale
};

Tables& T()
{
    // Created on first use, then shared by every call.
    static Tables tables;
    return tables;
}

} // namespace

void RegisterDialog(DialogTemplate tmpl)
{
    std::lock_guard lock(T().mutex);
    // Map nodes stay put when other ids are inserted. Re-registering the same id overwrites the
    // object that earlier FindDialog pointers see.
    T().dialogs[tmpl.id] = std::move(tmpl);
}

void RegisterMenu(MenuTemplate tmpl)
{
    std::lock_guard lock(T().mutex);
    T().menus[tmpl.id] = std::move(tmpl);
}

void RegisterString(int id, std::string text)
{
    std::lock_guard lock(T().mutex);
    T().strings[id] = std::move(text);
}

void RegisterIcon(int id, QIcon icon)
{
    std::lock_guard lock(T().mutex);
    T().icons[id] = std::move(icon);
}

void RegisterBitmap(int id, QImage image)
{
    // The ratio is truncated, with a minimum of 1. Example: 2.0 gives 2, while 1.5 and 1.0 both
    // give 1, so the later of those two replaces the earlier.
    const int scale = std::max(1, int(image.devicePixelRatio()));
    std::lock_guard lock(T().mutex);
    T().bitmaps[{id, scale}] = std::move(image);
}

// Templates are registered once at start and never removed, so the pointers
// handed out stay valid.
const DialogTemplate* FindDialog(int id)
{
    std::lock_guard lock(T().mutex);
    auto it = T().dialogs.find(id);
    // The pointer is used after the lock is released, so reading through it is not under the
    // mutex.
    return it == T().dialogs.end() ? nullptr : &it->second;
}

const MenuTemplate* FindMenu(int id)
{
    std::lock_guard lock(T().mutex);
    auto it = T().menus.find(id);
    return it == T().menus.end() ? nullptr : &it->second;
}

std::string LoadString(int id)
{
    std::lock_guard lock(T().mutex);
    auto it = T().strings.find(id);
    return it == T().strings.end() ? std::string() : it->second;
}

QIcon LoadIcon(int id)
{
    std::lock_guard lock(T().mutex);
    auto it = T().icons.find(id);
    return it == T().icons.end() ? QIcon() : it->second;
}

QImage LoadBitmap(int id, int scale)
{
    std::lock_guard lock(T().mutex);
    auto it = T().bitmaps.find({id, scale});
    // Only an exact scale matches. Asking for scale 2 when only scale 1 is registered gives a null
    // image.
    return it == T().bitmaps.end() ? QImage() : it->second;
}

} // namespace plat
