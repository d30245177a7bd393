#!/usr/bin/env bash
# Builds Moravel (Release) and starts it in its working folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scripts/deps.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Moravel is a desktop program and there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "To run it on a virtual display:  xvfb-run -a ./run.sh" >&2
    exit 2
fi

need_packages "${BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" --target moravel -- -j"$(nproc)"

workdir="${XDG_CONFIG_HOME:-$HOME/.config}/moravel"
mkdir -p "$workdir"
ini="$workdir/moravel.ini"
if [ ! -e "$ini" ]; then
    # The program never creates its settings file; this first one starts it
    # in the Pictures folder (or the home folder) at 100,100, 900 x 600.
    start="$HOME"
    pictures="$(xdg-user-dir PICTURES 2>/dev/null || true)"
    [ -n "$pictures" ] && [ "$pictures" != "$HOME" ] && [ -d "$pictures" ] && start="$pictures"
    [ "$start" = "$HOME" ] && [ -d "$HOME/Pictures" ] && start="$HOME/Pictures"
    drive="C:${start//\//\\}"
    [ "$drive" = "C:" ] && drive='C:\'
    printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=100\r\nTopCoordinate=100\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n' \
        "$drive" >"$ini"
fi

cd "$workdir"
exec "$here/build/release/moravel"
