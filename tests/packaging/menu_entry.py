# Loads moravel.desktop by its id, as a menu or Open With does, launches it
# with the given files and checks that the program on the PATH was started
# with exactly those files.
# Usage: menu_entry.py ARGS_FILE FILE...
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


args_file = sys.argv[1]
files = sys.argv[2:]

# An entry GIO drops gives no object (PyGObject raises for it).
try:
    app = Gio.DesktopAppInfo.new("moravel.desktop")
except TypeError:
    app = None
if app is None:
    fail("GIO does not load the installed moravel.desktop (is its TryExec a program on the PATH?)")
if app.get_name() != "Moravel":
    fail("entry name is %r" % app.get_name())
for mime in ("image/jpeg", "image/png"):
    if mime not in app.get_supported_types():
        fail("entry does not offer itself for " + mime)

# The child is kept unreaped so that its end can be waited for exactly.
children = []
launched = app.launch_uris_as_manager(
    [Gio.File.new_for_path(f).get_uri() for f in files], None,
    GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD,
    None, None, lambda _app, pid, _data: children.append(pid), None)
if not launched or len(children) != 1:
    fail("launch gave %r with children %r" % (launched, children))
_, status = os.waitpid(children[0], 0)
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    fail("stand-in ended with status %r" % status)

with open(args_file, encoding="utf-8") as f:
    got = f.read().splitlines()
if got != files:
    fail("started with %r, expected %r" % (got, files))
print("PASS")
