# The menu bar from the keyboard: F10 or a lone Alt puts it in keyboard mode
# (a popup title highlighted, no popup open), the arrows move and open, Alt
# with a popup's first letter opens a popup (the popups mark no access key),
# and Escape leaves the keyboard mode without closing anything. Each key
# waits for what the one before it shows: a title lit, a popup open or
# closed, a dialog.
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

# A highlighted title has its own background: the colour two pixels left of
# its text, on the text's middle row, differs from the plain bar's. The
# titles are found once, while none is lit.
menu_titles "$win" && [ -n "${TITLE_LEFT[3]:-}" ] || fail "could not find the three menu titles"
title_pixel() {   # $1: the title's number, 1 for File
    import -window root -crop "1x1+$((TITLE_LEFT[$1] - 2))+$(((TITLE_TOP + TITLE_BOTTOM) / 2))" txt:- 2>/dev/null |
        sed -n '2s/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p'
}
plain="$(title_pixel 1)"
[ -n "$plain" ] || fail "could not read the screen"
lit() { [ "$(title_pixel "${1:-1}")" != "$plain" ]; }
unlit() { [ "$(title_pixel 1)" = "$plain" ]; }
popup_open() { other_window "$win" >/dev/null; }
no_popup() { ! popup_open; }
# Waits until $@ holds, or fails with the message in $MSG.
expect() { WAIT_TENTHS=30 wait_until "$@" || fail "$MSG"; }

# F10 highlights File with no popup open; Right moves to Tools; Down opens
# it on "Resample", Down again reaches "Options" past the separator; Enter
# chooses it.
press "$win" F10
MSG="F10 did not highlight the first popup title" expect lit
no_popup || fail "F10 opened a popup"
xdotool key --clearmodifiers Right
MSG="Right did not move to Tools" expect lit 2
xdotool key --clearmodifiers Down
MSG="Down did not open Tools" expect popup_open
xdotool key --clearmodifiers Down Return
close_dialog Options "F10, Right, Down, Down, Enter"

# A lone Alt does the same: Left wraps round to Help, Enter opens it and
# Enter again chooses its only entry.
press "$win" alt
MSG="a lone Alt did not highlight the first popup title" expect lit
no_popup || fail "a lone Alt opened a popup"
xdotool key --clearmodifiers Left
MSG="Left did not wrap round to Help" expect lit 3
xdotool key --clearmodifiers Return
MSG="Enter did not open Help" expect popup_open
xdotool key --clearmodifiers Return
close_dialog "About Moravel" "Alt, Left, Enter, Enter"

# F10 twice leaves the keyboard mode again.
press "$win" F10
MSG="F10 did not highlight the first popup title" expect lit
xdotool key --clearmodifiers F10
MSG="a second F10 did not leave the menu bar" expect unlit

# Alt+T opens Tools, O chooses "&Options".
press "$win" alt+t
MSG="Alt+T did not open Tools" expect popup_open
xdotool key --clearmodifiers o
close_dialog Options "Alt+T, O"

# Alt+H opens Help, Enter chooses its only entry.
press "$win" alt+h
MSG="Alt+H did not open Help" expect popup_open
xdotool key --clearmodifiers Return
close_dialog "About Moravel" "Alt+H, Enter"

# A lone Alt enters keyboard mode, Escape leaves it; the next Escape is the
# main window's own and closes it. Escape in an open popup goes back to the
# bar first, as on the desktop: two Escapes close nothing. That the window
# is still open shows once it has answered the next key.
alive() { kill -0 "$PID" 2>/dev/null; }
press "$win" alt
MSG="a lone Alt did not highlight the first popup title" expect lit
xdotool key --clearmodifiers Escape
MSG="Escape did not leave the menu bar" expect eval 'unlit || ! alive'
press "$win" alt+t
MSG="Alt+T did not open Tools" expect eval 'popup_open || ! alive'
alive || fail "Escape in the menu bar closed the window"
xdotool key --clearmodifiers Escape
MSG="Escape did not close the popup" expect no_popup
MSG="Escape in a popup left the menu bar" expect lit 2
xdotool key --clearmodifiers Escape
MSG="a second Escape did not leave the menu bar" expect eval 'unlit || ! alive'
xdotool key --clearmodifiers F10
MSG="F10 did not highlight the first popup title" expect eval 'lit || ! alive'
alive || fail "Escape in a popup and then in the menu bar closed the window"
xdotool key --clearmodifiers F10
MSG="a second F10 did not leave the menu bar" expect unlit
press "$win" Escape
wait_exit || fail "Escape did not close the main window"
echo PASS
