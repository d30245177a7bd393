# Installs the build as a desktop program (staged with DESTDIR, and with
# --prefix), checks what the desktop reads (menu entry, icons, manual page),
# and starts the installed launcher from another folder with an empty home:
# the main window opens, and the first moravel.ini is in the settings folder
# with the program working there. A second start keeps that file.
source "$(dirname "$0")/lib.sh"

# The program is built at the top of its build tree.
build="$(dirname "$PROGRAM")"
[ -f "$build/CMakeCache.txt" ] || fail "no build tree at $build"
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
[ -n "$prefix" ] || fail "no install prefix in $build/CMakeCache.txt"

stage="$WORK/stage"
DESTDIR="$stage" cmake --install "$build" >"$WORK/install.log" 2>&1 ||
    fail "DESTDIR install failed: $(cat "$WORK/install.log")"
root="$stage$prefix"
launcher="$root/bin/moravel"
for f in bin/moravel libexec/moravel/moravel share/applications/moravel.desktop share/man/man1/moravel.1 \
    share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/moravel.png; do
    [ -f "$root/$f" ] || fail "$f was not installed"
done
[ -x "$launcher" ] && [ -x "$root/libexec/moravel/moravel" ] || fail "installed programs are not executable"

# The menu entry and the manual page pass their checkers without a word.
out="$(desktop-file-validate "$root/share/applications/moravel.desktop" 2>&1)" || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
for line in "Exec=moravel %F" Icon=moravel Categories=Graphics\;2DGraphics\;; do
    grep -qx "$line" "$root/share/applications/moravel.desktop" || fail "menu entry lacks $line"
done
# The entry offers itself for the formats of the kit's table, written at build time.
mime="$(sed -n 's/^MimeType=//p' "$root/share/applications/moravel.desktop")"
for t in image/bmp image/jpeg image/x-icon image/x-emf image/heic image/jxl; do
    case ";$mime" in *";$t;"*) ;; *) fail "the menu entry's MimeType lacks $t: $mime" ;; esac
done
out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/moravel.1" 2>&1 >/dev/null)"
[ -z "$out" ] || fail "man --warnings: $out"

# Each theme icon is a square PNG of its size with a transparent background
# around a picture that fills a good part of it.
for size in 16 32 48 256; do
    icon="$root/share/icons/hicolor/${size}x$size/apps/moravel.png"
    geometry="$(identify-im6.q16 -format '%m %w %h' "$icon" 2>/dev/null)"
    [ "$geometry" = "PNG $size $size" ] || fail "${size}px icon is '$geometry'"
    corner="$(convert-im6.q16 "$icon" -format '%[fx:p{0,h-1}.a]' info:)"
    cover="$(convert-im6.q16 "$icon" -alpha extract -format '%[fx:mean > 0.3 ? 1 : 0]' info:)"
    [ "$corner" = 0 ] && [ "$cover" = 1 ] || fail "${size}px icon: corner alpha $corner, mostly opaque $cover"
done

EXPECTED_INI=""
# The first settings file the launcher writes for a start folder.
expect_ini() {
    local drive="C:${1//\//\\}"
    EXPECTED_INI="$WORK/expected.ini"
    # A first job makes resized_* copies at half size and asks before it
    # replaces anything.
    printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=100\r\nTopCoordinate=100\r\nWidth=900\r\nHeight=600\r\nInitialState=0\r\n\r\n[Resample]\r\nHeightPixel=600\r\nWidthPixel=800\r\nPercentOfOriginal=50.000000\r\nResampleSizeType=1\r\n\r\n[ResampleControls]\r\nCheckBoxSpecialDir=0\r\nEditPrefix=resized_\r\nCheckBoxUsePrefix=1\r\nEditSpecialDir=\r\nPromptWhenOverwriting=0\r\n' \
        "$drive" >"$EXPECTED_INI"
}

# Starts the launcher in $WORK/elsewhere with the environment given as
# arguments to env; the launcher becomes the program (same process).
start_launcher() {
    mkdir -p "$WORK/elsewhere"
    ( cd "$WORK/elsewhere" && exec env -u XDG_CONFIG_HOME "$@" "$launcher" ) &
    PID=$!
}

close_window() {
    press "$1" Escape
    wait_exit || fail "Escape did not close the window"
    [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
}

# The window icon's 32-pixel image, as the program hands it to the window
# system, is the installed 32-pixel icon (alpha within 1, colour within 2
# where the pixel is mostly opaque: the window system's copy went through
# premultiplied alpha).
check_window_icon() {
    xprop -id "$1" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | tr -d ' ' | sed 's/^_NET_WM_ICON=//' | tr ',' '\n' \
        >"$WORK/wmicon.txt"
    convert-im6.q16 "$root/share/icons/hicolor/32x32/apps/moravel.png" -depth 8 rgba:- | od -An -tu1 -v | tr -s ' ' '\n' |
        sed '/^$/d' >"$WORK/icon32.txt"
    awk 'NR == FNR { png[NR - 1] = $1; next }
         { v[n++] = $1 }
         END {
             for (i = 0; i + 1 < n; i += 2 + v[i] * v[i + 1]) {
                 if (v[i] != 32 || v[i + 1] != 32) continue
                 found = 1
                 for (p = 0; p < 1024; p++) {
                     x = v[i + 2 + p]
                     a = int(x / 16777216); r = int(x / 65536) % 256; g = int(x / 256) % 256; b = x % 256
                     pa = png[4 * p + 3]
                     if (a - pa > 1 || pa - a > 1) bad++
                     else if (pa >= 128 && (r - png[4*p] > 2 || png[4*p] - r > 2 || g - png[4*p+1] > 2 ||
                              png[4*p+1] - g > 2 || b - png[4*p+2] > 2 || png[4*p+2] - b > 2)) bad++
                 }
             }
             if (!found) { print "no 32x32 window icon"; exit 1 }
             if (bad) { print bad " pixels differ"; exit 1 }
         }' "$WORK/icon32.txt" "$WORK/wmicon.txt"
}

# With an empty home and no XDG_CONFIG_HOME the settings go to ~/.config.
home="$WORK/home"
mkdir -p "$home"
start_launcher HOME="$home"
win="$(wait_window Moravel)" || fail "main window did not appear from the installed launcher"
ini="$home/.config/moravel/moravel.ini"
expect_ini "$home"
cmp -s "$ini" "$EXPECTED_INI" || fail "first settings file: $(cat -A "$ini" 2>&1)"
[ "$(readlink "/proc/$PID/cwd")" = "$home/.config/moravel" ] || fail "program works in $(readlink "/proc/$PID/cwd")"
[ ! -e "$WORK/elsewhere/moravel.ini" ] || fail "a settings file appeared in the starting folder"
out="$(check_window_icon "$win")" || fail "window icon and installed icon differ: $out"
close_window "$win"
grep -q 'StartupPath=' "$ini" || fail "settings after close: $(cat -A "$ini")"

# XDG_CONFIG_HOME is honoured, and the Pictures folder that xdg-user-dir
# names is the start folder.
home="$WORK/home2"
mkdir -p "$home/Bilder" "$WORK/fakebin"
printf '#!/bin/sh\n[ "$1" = PICTURES ] && echo "$HOME/Bilder"\n' >"$WORK/fakebin/xdg-user-dir"
chmod +x "$WORK/fakebin/xdg-user-dir"
config="$WORK/config"
start_launcher HOME="$home" XDG_CONFIG_HOME="$config" PATH="$WORK/fakebin:$PATH"
win="$(wait_window Moravel)" || fail "main window did not appear with XDG_CONFIG_HOME set"
ini="$config/moravel/moravel.ini"
expect_ini "$home/Bilder"
cmp -s "$ini" "$EXPECTED_INI" || fail "settings file under XDG_CONFIG_HOME: $(cat -A "$ini" 2>&1)"
[ ! -e "$home/.config" ] || fail "~/.config was made although XDG_CONFIG_HOME is set"
close_window "$win"

# A second start keeps the file the program saved.
cp "$ini" "$WORK/saved.ini"
start_launcher HOME="$home" XDG_CONFIG_HOME="$config" PATH="$WORK/fakebin:$PATH"
win="$(wait_window Moravel)" || fail "main window did not appear on the second start"
cmp -s "$ini" "$WORK/saved.ini" || fail "the launcher changed an existing settings file: $(cat -A "$ini")"
close_window "$win"

# Without a display the launcher says what to do and leaves no trace.
out="$(cd "$WORK/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$WORK/home3" "$launcher" 2>&1)"
status=$?
[ $status = 2 ] || fail "without a display the launcher ended with $status"
case "$out" in *"xvfb-run -a moravel"*) ;; *) fail "without a display: $out" ;; esac
[ ! -e "$WORK/home3" ] || fail "a settings folder was made without a display"

# Installed with --prefix, and started through a link on the PATH, the
# launcher still finds its program (it then stops for want of a display,
# not for want of the program).
cmake --install "$build" --prefix "$WORK/px" >"$WORK/install.log" 2>&1 ||
    fail "--prefix install failed: $(cat "$WORK/install.log")"
mkdir -p "$WORK/links"
ln -s "$WORK/px/bin/moravel" "$WORK/links/moravel"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$WORK/links:$PATH" HOME="$WORK/home3" moravel 2>&1)"
status=$?
[ $status = 2 ] || fail "linked launcher of the --prefix install ended with $status: $out"
rm -f "$WORK/px/libexec/moravel/moravel"
out="$(env PATH="$WORK/links:$PATH" HOME="$WORK/home3" moravel 2>&1)"
status=$?
[ $status = 1 ] || fail "with its program gone the launcher ended with $status: $out"
case "$out" in *"$WORK/px/"*"moravel"*) ;; *) fail "missing program: $out" ;; esac
echo PASS
