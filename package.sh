#!/usr/bin/env bash
# Builds the Debian package from a Release build in build/release (the same
# build run.sh makes) and checks it with lintian:
# build/release/moravel_<version>_<arch>.deb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build/release" --target package -- -j"$(nproc)"

deb="$(ls "$here"/build/release/moravel_*.deb)"
echo "lintian $deb:"
# Errors fail the build; warnings and pedantic notes are shown. lintian's
# remark that it runs as root (how this machine kind builds) is left out.
status=0
lintian --fail-on error --pedantic "$deb" >"$here/build/release/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$here/build/release/lintian.log" || true
[ $status = 0 ] || { echo "lintian found errors in $deb" >&2; exit 1; }
echo "$deb"
