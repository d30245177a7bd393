#!/usr/bin/env bash
# The Debian package on a clean Debian 12: makes a minimal root with
# debootstrap (once, kept in a cache folder outside the repository, then
# copied afresh for each run), installs the package there with apt-get
# from the package file alone, so that apt brings exactly what it declares,
# starts the installed launcher with an empty home until the main window is
# up on a virtual display, closes it, and removes the package again,
# checking that none of its files are left. Needs root and the network.
#
# Usage: tests/packaging/clean_install.sh [PACKAGE.deb]
#   default: the one build/release/moravel_*.deb (./package.sh makes it)
# MORAVEL_DEBIAN_MIRROR names another mirror than deb.debian.org.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$here/scripts/deps.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $(date -u +%T) $*"; }

[ "$(id -u)" = 0 ] || fail "this test makes a Debian root and mounts /proc in it: run it as root"
need_packages "${CLEAN_INSTALL_PACKAGES[@]}"

if [ $# -ge 1 ]; then
    deb="$1"
else
    debs=("$here"/build/release/moravel_*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one build/release/moravel_*.deb (run ./package.sh): ${debs[*]}"
    deb="${debs[0]}"
fi
[ -f "$deb" ] || fail "no package $deb"
deb="$(readlink -f -- "$deb")"
started=$(date +%s)

# The base root, made once. A half-made one (debootstrap stopped) is made
# again; only a finished one is moved into place.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/moravel-debootstrap"
base="$cache/bookworm"
mirror="${MORAVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
mkdir -p "$cache"
if [ ! -x "$base/usr/bin/apt-get" ]; then
    step "making a minimal Debian 12 root in $base (once)"
    rm -rf --one-file-system "$cache/bookworm.partial"
    debootstrap --variant=minbase bookworm "$cache/bookworm.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        fail "debootstrap failed (is $mirror reachable?): $(tail -n 5 "$cache/debootstrap.log")"
    mv "$cache/bookworm.partial" "$base"
fi

# Each run works on a fresh copy, so that the cached root stays clean; the
# packages apt fetches are kept beside it for the next run.
root="$(mktemp -d "$cache/run.XXXXXX")"
archives="$cache/archives"
mkdir -p "$archives/partial"
xvfb_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    for m in "$root/tmp/.X11-unix" "$root/var/cache/apt/archives" "$root/dev" "$root/proc"; do
        mountpoint -q "$m" 2>/dev/null && umount "$m"
    done
    # Never delete through a mount that is still there.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "still mounted under $root; left in place" >&2
    else
        rm -rf --one-file-system "$root"
    fi
    echo "== $(date -u +%T) cleaned up"
}
trap cleanup EXIT
step "copying the base root"
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind "$archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

step "installing $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >"$root/tmp/apt-update.log" 2>&1 || fail "apt-get update in the root: $(tail -n 5 "$root/tmp/apt-update.log")"
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/before.txt"
# Without recommends: the program must start with its Depends alone.
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/apt-install.log" 2>&1 ||
    fail "apt-get install: $(tail -n 20 "$root/tmp/apt-install.log")"
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/after.txt"
added="$(comm -13 "$root/tmp/before.txt" "$root/tmp/after.txt" | wc -l)"
echo "apt installed moravel and $((added - 1)) packages it depends on"
in_root dpkg-query -W -f '${Status}' moravel | grep -q 'install ok installed' || fail "moravel is not installed"
in_root dpkg -L moravel >"$root/tmp/files.txt"
grep -qx /usr/bin/moravel "$root/tmp/files.txt" || fail "the package has no /usr/bin/moravel: $(cat "$root/tmp/files.txt")"

# What the desktop and the software centres read of it.
step "checking the installed metainfo and menu entry"
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$root/usr/share/metainfo/moravel.metainfo.xml" || fail "appstreamcli validate"
out="$(desktop-file-validate "$root/usr/share/applications/moravel.desktop" 2>&1)" && [ -z "$out" ] ||
    fail "desktop-file-validate: $out"
version="$(in_root moravel --version)" || fail "moravel --version failed"
[ "$version" = "moravel $(dpkg-deb -f "$deb" Version)" ] || fail "moravel --version says '$version'"

# The program on a virtual display served from outside the root, through
# its socket; a user of the root with an empty home starts the launcher as
# the menu would, which writes the first settings file.
step "starting the installed program on a virtual display"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$root/tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 number <&3 || fail "Xvfb did not start: $(cat "$root/tmp/xvfb.log")"
exec 3<&-
export DISPLAY=":$number"
in_root useradd --create-home --shell /bin/sh user
uid="$(in_root id -u user)"
gid="$(in_root id -g user)"
home="$root/home/user"
install -d -m 0700 -o "$uid" -g "$gid" "$root/run/user/$uid"
chroot --userspec="$uid:$gid" "$root" env -i PATH=/usr/bin:/bin HOME=/home/user LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    XDG_RUNTIME_DIR="/run/user/$uid" \
    sh -c 'cd && exec moravel' >"$root/tmp/moravel.log" 2>&1 &
program_pid=$!

# Waits (up to 30 s) for the main window to be mapped; the program must not
# have ended meanwhile.
window=""
for _ in $(seq 1 300); do
    window="$(xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null | tail -n 1 || true)"
    if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        break
    fi
    window=""
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window came up: $(cat "$root/tmp/moravel.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "the main window did not come up: $(cat "$root/tmp/moravel.log")"
ini="$home/.config/moravel/moravel.ini"
grep -q '^StartupPath=C:\\home\\user' "$ini" || fail "the launcher's first settings file: $(cat -A "$ini" 2>&1)"
# The launcher became the program, which works in its settings folder.
[ "$(readlink "/proc/$program_pid/cwd")" = "$home/.config/moravel" ] ||
    fail "the program works in $(readlink "/proc/$program_pid/cwd")"

# Escape closes the main window; the program saves its settings and ends
# with status 0.
# There is no window manager: the window is given the focus directly.
for _ in $(seq 1 50); do
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.1
done
[ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || fail "the main window does not take the focus"
xdotool key --clearmodifiers Escape
status=0
wait "$program_pid" || status=$?
program_pid=""
[ $status = 0 ] || fail "the program ended with status $status: $(cat "$root/tmp/moravel.log")"
grep -q '^Width=' "$ini" || fail "settings after closing: $(cat -A "$ini")"
echo "the main window came up and closed; output: $(tr '\n' ' ' <"$root/tmp/moravel.log")"
umount "$root/tmp/.X11-unix"

# Removed with purge, the package leaves none of its files: every path it
# listed is gone, or is a folder another package still holds.
step "removing the package"
in_root apt-get remove --purge -y -q moravel >"$root/tmp/apt-remove.log" 2>&1 ||
    fail "apt-get remove --purge: $(tail -n 20 "$root/tmp/apt-remove.log")"
if in_root dpkg-query -W -f '${Status}' moravel 2>/dev/null | grep -qv 'not-installed'; then
    fail "dpkg still knows moravel: $(in_root dpkg-query -W -f '${Status}' moravel)"
fi
left=()
while IFS= read -r path; do
    [ -n "$path" ] && [ "$path" != /. ] || continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    left+=("$path")
done <"$root/tmp/files.txt"
[ ${#left[@]} = 0 ] || fail "left after removal: ${left[*]}"
echo "removed: none of its $(wc -l <"$root/tmp/files.txt") paths is left"

step "PASS in $(($(date +%s) - started)) s"
