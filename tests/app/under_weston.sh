#!/usr/bin/env bash
# Runs a test program as a native Wayland client of a headless weston of its
# own: under_weston.sh PROGRAM [ARGUMENTS...]. The compositor has no screen
# and no input; the tests drive the windows from inside.
set -u
command -v weston >/dev/null || { echo "weston is missing (package weston)" >&2; exit 1; }
runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
weston --backend=headless-backend.so --socket=moravel-test --width=1280 --height=1024 --idle-time=0 \
    >"$runtime/weston.log" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 1 100); do
    [ -S "$runtime/moravel-test" ] && break
    kill -0 "$weston_pid" 2>/dev/null || { cat "$runtime/weston.log" >&2; exit 1; }
    sleep 0.1
done
[ -S "$runtime/moravel-test" ] || { echo "weston did not start" >&2; cat "$runtime/weston.log" >&2; exit 1; }
unset DISPLAY
# Our windows draw into shared-memory buffers, so the client is kept off the
# GPU stack: by default Qt's Wayland plugin sets up EGL, whose driver (Mesa's)
# is unloaded again before the leak check runs, and what it keeps for the
# process's life is then reported without a module name that a suppression
# could match. Naming no client-buffer integration keeps EGL out altogether
# (Qt says once that it found none), and the leak check covers everything
# the test does.
QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=moravel-test "$@"
