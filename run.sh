#!/usr/bin/env bash
# Builds Moravel (Release) and starts it in its working folder; afterwards
# `cmake --install build/release` installs that build.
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
cmake --build "$here/build/release" --target moravel moravel_icons -- -j"$(nproc)"

# The launcher that an install puts on the PATH prepares the working folder
# and the first settings file; here it starts the fresh build.
MORAVEL_PROGRAM="$here/build/release/moravel" exec "$here/build/release/moravel-launcher" "$@"
