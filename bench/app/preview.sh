#!/usr/bin/env bash
# The preview in a real window (Xvfb and openbox), timed from outside the
# program: a click on a picture row to its pixels in the preview frame,
# beside `vipsthumbnail -s FWxFH` of the same file (a whole process that
# opens the file, shrinks it to the frame and writes a copy) in the same
# rounds; a click answered during a slow load; and the program's resident
# memory with a 48-megapixel JPEG shown against the idle window.
#
#   bench/app/preview.sh [rounds]        (default 3; medians are printed)
#
# The pictures are made once into $MORAVEL_BENCH_DATA (default
# /tmp/moravel-preview-bench): noise with a coloured block in the middle,
# whose colour tells that the picture is on the screen. Each folder holds
# a.png (a small probe of another colour) and b.* (the picture timed).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${1:-3}"
data="${MORAVEL_BENCH_DATA:-/tmp/moravel-preview-bench}"
build="${MORAVEL_BENCH_BUILD:-$root/build/bench}"

# A display of our own, with a window manager, unless one is given.
if [ -z "${MORAVEL_PREVIEW_BENCH_INNER:-}" ]; then
    source "$root/scripts/deps.sh"
    need_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool x11-utils openbox libvips-tools libheif-examples imagemagick libx11-dev libbenchmark-dev
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORAVEL_BENCH=ON >/dev/null
    cmake --build "$build" --target moravel pixel_wait >/dev/null
    export MORAVEL_PREVIEW_BENCH_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

program="$build/moravel"
wait_tool="$build/bench/app/pixel_wait"
[ -x "$program" ] && [ -x "$wait_tool" ] || { echo "build moravel and pixel_wait first" >&2; exit 1; }
cores="$(nproc)"

# ---- The pictures, made once.
mkdir -p "$data"
make_base() { # name width height: noise in three bands, the middle block red
    local v="$data/$1.v" w="$2" h="$3"
    [ -f "$v" ] && return 0
    for band in r g b; do
        vips gaussnoise "$data/n$band.v" "$w" "$h" --mean 128 --sigma 60
        vips gaussblur "$data/n$band.v" "$data/s$band.v" 1.2
        vips cast "$data/s$band.v" "$data/c$band.v" uchar
    done
    vips bandjoin "$data/cr.v $data/cg.v $data/cb.v" "$data/j.v"
    vips copy "$data/j.v" "$v" --interpretation srgb
    vips draw_rect "$v" "200 40 40" $((w * 3 / 10)) $((h * 3 / 10)) $((w * 4 / 10)) $((h * 4 / 10)) --fill
    rm -f "$data"/n?.v "$data"/s?.v "$data"/c?.v "$data/j.v"
}
folder() { # name: the folder with its probe
    mkdir -p "$data/$1"
    [ -f "$data/$1/a.png" ] || convert-im6.q16 -size 64x64 "xc:rgb(40,40,200)" "PNG24:$data/$1/a.png"
}
make_base p24 6000 4000
make_base p48 8000 6000
make_base p12 4032 3024
folder jpeg24; [ -f "$data/jpeg24/b.jpg" ] || vips jpegsave "$data/p24.v" "$data/jpeg24/b.jpg" --Q 85
folder jpeg48; [ -f "$data/jpeg48/b.jpg" ] || vips jpegsave "$data/p48.v" "$data/jpeg48/b.jpg" --Q 85
folder png24; [ -f "$data/png24/b.png" ] || vips pngsave "$data/p24.v" "$data/png24/b.png" --compression 6
folder webp12; [ -f "$data/webp12/b.webp" ] || vips webpsave "$data/p12.v" "$data/webp12/b.webp" --Q 80
[ -f "$data/p12.jpg" ] || vips jpegsave "$data/p12.v" "$data/p12.jpg" --Q 95
folder heic12; [ -f "$data/heic12/c.png" ] || convert-im6.q16 -size 64x64 "xc:rgb(40,200,40)" "PNG24:$data/heic12/c.png"
[ -f "$data/heic12/b.heic" ] || heif-enc -q 50 -o "$data/heic12/b.heic" "$data/p12.jpg" >/dev/null
folder heic12t; [ -f "$data/heic12t/b.heic" ] || heif-enc -q 50 -t 320 -o "$data/heic12t/b.heic" "$data/p12.jpg" >/dev/null

# ---- The window manager.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
work="$(mktemp -d)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now_ms() { echo "${EPOCHREALTIME/./}" | awk '{ printf "%.1f", $1 / 1000 }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# Starts the program in folder $1 and finds its rows and preview frame:
# ROW_X, ROW_A_Y, ROW_B_Y (rows 1 and 2), FRAME_CX, FRAME_CY.
start_in() {
    local dir="C:${1//\//\\}"
    printf '[Path]\r\nStartupPath=%s\r\n\r\n[MainWindow]\r\nLeftCoordinate=10\r\nTopCoordinate=10\r\nWidth=1230\r\nHeight=826\r\nInitialState=0\r\n' \
        "$dir" >"$work/moravel.ini"
    ( cd "$work" && exec "$program" ) &
    pid=$!
    local win=""
    for _ in $(seq 1 100); do
        win="$(xdotool search --onlyvisible --name '^Moravel$' 2>/dev/null | tail -1)" && [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "no window" >&2; exit 1; }
    sleep 1   # framed and placed
    local info
    info="$(xwininfo -id "$win")"
    WX="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
    WY="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
    WW="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    WH="$(sed -n 's/^ *Height: *//p' <<<"$info")"
    ROW_X=$((WX + WW / 8))
    # Rows: "..", a.png, b.*. Home and Down mark a.png, which shows the probe.
    xdotool mousemove "$ROW_X" $((WY + WH * 3 / 4)) click 1
    xdotool key --clearmodifiers Home Down
    sleep 1
    import-im6.q16 -window root "$work/shot.png"
    # The probe's block: the preview frame's middle.
    read -r FRAME_CX FRAME_CY < <(convert-im6.q16 "$work/shot.png" -fill black +opaque "rgb(40,40,200)" -fill white -opaque "rgb(40,40,200)" \
        -format '%@' info: | awk -F'[x+]' '{ print $3 + int($1 / 2), $4 + int($2 / 2) }')
    # The marked row: the band of strong colour in the list's column.
    ROW_A_Y="$(convert-im6.q16 "$work/shot.png" -crop "1x${WH}+${ROW_X}+${WY}" +repage txt:- | awk -v top="$WY" '
        NR > 1 { split($1, p, "[,:]"); y = p[2] + 0; gsub(/[()]/, "", $2); split($2, c, ",")
                 hi = c[1]; lo = c[1]; for (i = 2; i <= 3; i++) { if (c[i] > hi) hi = c[i]; if (c[i] < lo) lo = c[i] }
                 if (hi - lo > 60) { if (run == 0) start = y; run++ } else { if (run >= 12 && run > best) { best = run; at = start } run = 0 } }
        END { print top + at + int(best / 2) }')"
    xdotool key --clearmodifiers Down
    sleep 0.5
    import-im6.q16 -window root "$work/shot.png"
    ROW_B_Y="$(convert-im6.q16 "$work/shot.png" -crop "1x${WH}+${ROW_X}+${WY}" +repage txt:- | awk -v top="$WY" '
        NR > 1 { split($1, p, "[,:]"); y = p[2] + 0; gsub(/[()]/, "", $2); split($2, c, ",")
                 hi = c[1]; lo = c[1]; for (i = 2; i <= 3; i++) { if (c[i] > hi) hi = c[i]; if (c[i] < lo) lo = c[i] }
                 if (hi - lo > 60) { if (run == 0) start = y; run++ } else { if (run >= 12 && run > best) { best = run; at = start } run = 0 } }
        END { print top + at + int(best / 2) }')"
    # The frame's size, from the picture b drawn: the red block is 4/10 of it.
    sleep 2
    import-im6.q16 -window root "$work/shot.png"
    read -r FW FH < <(convert-im6.q16 "$work/shot.png" -fuzz 12% -fill black +opaque "rgb(200,40,40)" -fill white -opaque "rgb(200,40,40)" \
        -format '%@' info: | awk -F'[x+]' '{ print int($1 * 10 / 4 + 0.5), int($2 * 10 / 4 + 0.5) }')
}

stop_program() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    pid=""
}

click_a() { "$wait_tool" "$FRAME_CX" "$FRAME_CY" 40 40 200 24 20000 -- xdotool mousemove "$ROW_X" "$ROW_A_Y" click 1 >/dev/null; }
click_b() { "$wait_tool" "$FRAME_CX" "$FRAME_CY" 200 40 40 30 60000 -- xdotool mousemove "$ROW_X" "$ROW_B_Y" click 1; }

# Moravel's times include starting xdotool for the click (a few milliseconds).
echo "cores: $cores, rounds: $rounds"
printf '| picture | Moravel click to pixels | vipsthumbnail | ratio |\n|---|---|---|---|\n'
declare -A label=([jpeg24]="JPEG 24 Mpx" [jpeg48]="JPEG 48 Mpx" [png24]="PNG 24 Mpx" [heic12]="HEIC 12 Mpx"
                  [heic12t]="HEIC 12 Mpx with a thumbnail item (first pixels)" [webp12]="WebP 12 Mpx")
for name in jpeg24 jpeg48 png24 heic12 heic12t webp12; do
    file="$(ls "$data/$name"/b.*)"
    start_in "$data/$name"
    ours=() theirs=()
    for _ in $(seq 1 "$rounds"); do
        click_a
        t="$(click_b)"
        ours+=("$t")
        t0="$(now_ms)"
        vipsthumbnail "$file" -s "${FW}x${FH}" -o "$work/thumb.jpg"
        t1="$(now_ms)"
        theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')")
    done
    m="$(printf '%s\n' "${ours[@]}" | median)"
    v="$(printf '%s\n' "${theirs[@]}" | median)"
    printf '| %s | %.0f ms | %.0f ms | %.2f |\n' "${label[$name]}" "$m" "$v" "$(awk -v a="$m" -v b="$v" 'BEGIN { print a / b }')"
    if [ "$name" = jpeg48 ]; then
        # Memory: the probe shown (idle), then the 48-megapixel picture shown.
        click_a
        sleep 1
        idle="$(rss_kb)"
        click_b >/dev/null
        sleep 1
        shown="$(rss_kb)"
        peak="$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")"
    fi
    if [ "$name" = heic12 ]; then
        # A click on c.png (green) while the HEIC loads: answered when its pixels show.
        answers=()
        for _ in $(seq 1 "$rounds"); do
            click_a
            xdotool mousemove "$ROW_X" "$ROW_B_Y" click 1
            answers+=("$("$wait_tool" "$FRAME_CX" "$FRAME_CY" 40 200 40 24 20000 -- \
                xdotool mousemove "$ROW_X" $((ROW_B_Y + ROW_B_Y - ROW_A_Y)) click 1)")
            sleep 2   # the HEIC's load, superseded, has ended
        done
        answer="$(printf '%s\n' "${answers[@]}" | median)"
    fi
    stop_program
done
echo "frame: ${FW}x${FH}"
echo "a click during a slow load (HEIC 12 Mpx) answered in: ${answer} ms (goal 100 ms)"
echo "resident memory: idle $((idle / 1024)) MB, 48-Mpx JPEG shown $((shown / 1024)) MB, over idle $(((shown - idle) / 1024)) MB (goal 30 MB); the process's peak $((peak / 1024)) MB"
