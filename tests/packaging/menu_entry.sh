#!/usr/bin/env bash
# Installs the build into a folder of its own and loads the installed menu
# entry the way GLib desktops (GNOME, Xfce, Cinnamon) do, through GIO: the
# entry must load (GIO drops one whose TryExec names no program on the PATH)
# and must start the program on the PATH with the files it is handed.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
}

# A stand-in for the installed launcher records what it was started with,
# one argument a line.
mkdir -p "$work/bin"
cat >"$work/bin/moravel" <<'STANDIN'
#!/bin/sh
printf '%s\n' "$@" >"$MORAVEL_STANDIN_ARGS"
STANDIN
chmod +x "$work/bin/moravel"

mkdir -p "$work/pictures"
: >"$work/pictures/first picture.jpg"
: >"$work/pictures/second.png"

# Only the installed entry's folder is searched for applications; Debian's
# own python, which python3-gi serves.
env PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/prefix/share" XDG_DATA_DIRS="$work/prefix/share" \
    MORAVEL_STANDIN_ARGS="$work/args" \
    /usr/bin/python3 "$here/menu_entry.py" "$work/args" "$work/pictures/first picture.jpg" "$work/pictures/second.png"
