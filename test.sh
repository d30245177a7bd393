#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them: window tests on Qt's offscreen platform, real-window tests on a
# virtual X display.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/scripts/deps.sh"
need_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# A locale with a decimal comma for the settings tests; generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if [ "$(id -u)" -eq 0 ]; then
        sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
        grep -q '^de_DE\.UTF-8 UTF-8$' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
        locale-gen >/dev/null
    else
        echo "The settings tests need the de_DE.UTF-8 locale: run locale-gen as root." >&2
    fi
fi

build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORAVEL_TESTS=ON -DMORAVEL_SANITIZE=ON >/dev/null
cmake --build "$build" -- -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
( cd "$build" && ctest --output-on-failure -j"$(nproc)" -LE realwindow ) || status=1
# -noreset: the display stays up between tests; by default Xvfb resets when
# the last program leaves, and a test starting during the reset cannot connect.
if [ -n "$(cd "$build" && ctest -N -L realwindow | grep 'Test #')" ]; then
    ( cd "$build" && unset QT_QPA_PLATFORM && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --output-on-failure -L realwindow ) || status=1
fi
exit $status
