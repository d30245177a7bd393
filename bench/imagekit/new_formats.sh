#!/usr/bin/env bash
# Load + resize to 50 % + save of WebP, AVIF, HEIC and JPEG XL photos
# through the kit (kit_resize) against `vips resize` on the same files, in
# one run, the tools interleaved within each round.
#   bench/imagekit/new_formats.sh [build-dir] [runs]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/kit-bench). The table gives min and median seconds and the ratio
# kit/vips from the medians (from the minima in brackets); the goal is <= 1.0.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/kit-bench}
runs=${2:-5}
kit=$build/bench/imagekit/kit_resize
work=${TMPDIR:-/tmp}/kit_new_formats
mkdir -p "$work/out" "$work/times"
rm -f "$work"/times/*
for tool in convert-im6.q16 vips bc cwebp avifenc heif-enc cjxl; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done
[ -x "$kit" ] || { echo "build $kit first: cmake -DMORAVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release, ninja kit_resize"; exit 1; }

# A 12-megapixel photo-like picture (smooth shapes and sensor noise), as a
# phone or a web page would store it.
im=convert-im6.q16
base=$work/photo.png
[ -f "$base" ] || $im -seed 4 -size 1000x750 plasma:fractal -resize 4000x3000! -attenuate 0.3 +noise Gaussian \
    -depth 8 "$base"
[ -f "$work/photo.webp" ] || cwebp -quiet -q 80 "$base" -o "$work/photo.webp"
[ -f "$work/photo.avif" ] || avifenc -s 8 "$base" "$work/photo.avif" >/dev/null
[ -f "$work/photo.heic" ] || heif-enc -q 80 -o "$work/photo.heic" "$base" >/dev/null
[ -f "$work/photo.jxl" ] || cjxl -q 80 "$base" "$work/photo.jxl" >/dev/null 2>&1

now() { date +%s.%N; }
t() {
    local file=$1
    shift
    local s e
    s=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    e=$(now)
    echo "$e - $s" | bc -l >>"$work/times/$file"
}

# name input kit-format
cases=("webp photo.webp 10" "avif photo.avif 11" "heic photo.heic 12" "jxl photo.jxl 13")
for ((r = 0; r < runs; ++r)); do
    for c in "${cases[@]}"; do
        read -r name in fmt <<<"$c"
        t "$name.kit" "$kit" "$work/$in" "$fmt" 50 "$work/out/kit_$in" "$fmt"
        t "$name.vips" vips resize "$work/$in" "$work/out/vips_$in[Q=75]" 0.5
    done
done

stat_of() { sort -g "$work/times/$1" | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f", v[1], m}'; }
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
echo "runs: $runs, interleaved; 4000 x 3000 to 2000 x 1500; seconds as min/median"
printf '%-6s %15s %15s  %s\n' format kit vips 'kit/vips (goal <=1.0)'
for c in "${cases[@]}"; do
    read -r name _ <<<"$c"
    read -r kmin kmed <<<"$(stat_of "$name.kit")"
    read -r vmin vmed <<<"$(stat_of "$name.vips")"
    printf '%-6s %15s %15s  %s (%s)\n' "$name" "$kmin/$kmed" "$vmin/$vmed" "$(ratio "$kmed" "$vmed")" "$(ratio "$kmin" "$vmin")"
done
