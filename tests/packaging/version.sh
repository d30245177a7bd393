#!/usr/bin/env bash
# --version answers with the project's version and exit status 0 before any
# window is made: with no display at all, from the program and from the
# launcher, which makes no settings folder for it.
set -uo pipefail
program="$1"
launcher="$2"
expected="moravel $3"
work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

check() {
    local what="$1"
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME= \
        MORAVEL_PROGRAM="$program" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    [ $status = 0 ] || fail "$what: exit status $status, $(cat "$work/err")"
    [ "$(cat "$work/out")" = "$expected" ] || fail "$what printed '$(cat "$work/out")', expected '$expected'"
    [ ! -s "$work/err" ] || fail "$what wrote to stderr: $(cat "$work/err")"
}

check "the program" "$program" --version
check "the program with a file after it" "$program" --version "$work/picture.jpg"
check "the launcher" "$launcher" --version
[ ! -e "$work/home" ] || fail "the launcher made a settings folder for --version"

# The help names the option.
for cmd in "$program" "$launcher"; do
    out="$(env -u DISPLAY MORAVEL_PROGRAM="$program" "$cmd" --help)" || fail "$cmd --help failed"
    case "$out" in *--version*) ;; *) fail "$cmd --help does not name --version: $out" ;; esac
done
echo PASS
