# The menu bar from the keyboard: F10 or a lone Alt puts it in keyboard mode
# (a popup title highlighted, no popup open), the arrows move and open, Alt
# with a popup's first letter opens a popup (the popups mark no access key),
# and Escape leaves the keyboard mode without closing anything.
source "$(dirname "$0")/lib.sh"
printf '[Path]\r\nStartupPath=C:\\tmp\r\n\r\n[MainWindow]\r\nLeftCoordinate=40\r\nTopCoordinate=40\r\nWidth=820\r\nHeight=560\r\n' \
    >"$WORK/moravel.ini"
start_program
win="$(wait_window Moravel)" || fail "main window did not appear"
wait_settled "$win" || fail "main window did not settle"

# Dialogs have a fixed frame and stay above the main window.
close_dialog() {
    local title="$1" id
    id="$(wait_window "$title")" || fail "$title did not appear ($2)"
    assert_fixed_frame "$id" "$win"
    press "$id" Escape
    wait_window_gone "$title" || fail "Escape did not close $title"
}

# The menu bar's own colours where its titles stand: the highlight differs.
title_pixel() {   # $1: x offset of a title from the window's left edge
    client_geometry "$win"
    import -window root -crop "1x1+$((X + $1))+$((Y + 10))" txt:- 2>/dev/null | sed -n '2s/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p'
}
plain="$(title_pixel 8)"
[ -n "$plain" ] || fail "could not read the screen"
no_popup() { ! xdotool search --onlyvisible --class moravel 2>/dev/null | while read -r id; do
    [ "$id" != "$win" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"; done | grep -q .; }

# F10 highlights File with no popup open; Right moves to Tools; Down opens
# it on "Resample", Down again reaches "Options" past the separator; Enter
# chooses it.
press "$win" F10
lit() { [ "$(title_pixel 8)" != "$plain" ]; }
WAIT_TENTHS=20 wait_until lit || fail "F10 did not highlight the first popup title"
no_popup || fail "F10 opened a popup"
for k in Right Down Down Return; do xdotool key --clearmodifiers "$k"; sleep 0.15; done
close_dialog Options "F10, Right, Down, Down, Enter"

# A lone Alt does the same: Left wraps round to Help, Enter opens it and
# Enter again chooses its only entry.
press "$win" alt
WAIT_TENTHS=20 wait_until lit || fail "a lone Alt did not highlight the first popup title"
no_popup || fail "a lone Alt opened a popup"
for k in Left Return Return; do xdotool key --clearmodifiers "$k"; sleep 0.15; done
close_dialog "About Moravel" "Alt, Left, Enter, Enter"

# F10 twice leaves the keyboard mode again.
press "$win" F10
WAIT_TENTHS=20 wait_until lit || fail "F10 did not highlight the first popup title"
xdotool key --clearmodifiers F10
unlit() { [ "$(title_pixel 8)" = "$plain" ]; }
WAIT_TENTHS=20 wait_until unlit || fail "a second F10 did not leave the menu bar"

# Alt+T opens Tools, O chooses "&Options".
press "$win" alt+t
xdotool key --clearmodifiers o
close_dialog Options "Alt+T, O"

# Alt+H opens Help, Enter chooses its only entry.
press "$win" alt+h
xdotool key --clearmodifiers Return
close_dialog "About Moravel" "Alt+H, Enter"

# A lone Alt enters keyboard mode, Escape leaves it; the next Escape is the
# main window's own and closes it. Escape in an open popup goes back to the
# bar first, as on the desktop: two Escapes close nothing.
press "$win" alt
WAIT_TENTHS=20 wait_until lit || fail "a lone Alt did not highlight the first popup title"
xdotool key --clearmodifiers Escape
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Escape in the menu bar closed the window"
WAIT_TENTHS=20 wait_until unlit || fail "Escape did not leave the menu bar"
press "$win" alt+t
sleep 0.3
xdotool key --clearmodifiers Escape
sleep 0.3
xdotool key --clearmodifiers Escape
sleep 0.3
kill -0 "$PID" 2>/dev/null || fail "Escape in a popup and then in the menu bar closed the window"
press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
