#!/usr/bin/env bash
# A picture beyond the kit's whole-picture limit: a 40,000 x 25,000 photo-like
# JPEG and the same as a TIFF in JPEG-compressed strips, shrunk to 10 % and
# saved as JPEG by the kit (kit_resize: LoadResized, then Save) and by
# `vips resize`. Wall time and peak resident memory of each, the tools
# interleaved within each round; the table gives min and median and the
# kit/vips ratios of the medians (of the minimums in brackets).
#   bench/imagekit/gigapixel.sh [build-dir] [runs]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/bench). Goal: the kit's peak below 300 MB.
#
# The TIFF is JPEG-compressed because the kit reads a file whole, up to
# 1 GiB: a gigapixel of photo-like pixels under LZW or deflate is larger
# than that.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/bench}
runs=${2:-5}
kit=$build/bench/imagekit/kit_resize
work=${TMPDIR:-/tmp}/kit_gigapixel
mkdir -p "$work/out" "$work/times"
rm -f "$work"/times/*

for tool in convert-im6.q16 vips bc /usr/bin/time; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done
[ -x "$kit" ] || { echo "build $kit first: cmake -DMORAVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release, ninja kit_resize"; exit 1; }

# ---- Inputs, made once: smooth fractal shapes with sensor noise at
# 4000 x 2500, enlarged ten times by libvips (the noise becomes a fine
# texture, so no codec meets flat colour), saved at quality 85.
base=$work/base.ppm
[ -f "$base" ] || convert-im6.q16 -seed 4 -size 1000x625 plasma:fractal -resize 4000x2500! -attenuate 0.4 \
    +noise Gaussian "$base"
[ -f "$work/giga.jpg" ] || vips resize "$base" "$work/giga.jpg[Q=85]" 10
[ -f "$work/giga.tif" ] || vips copy "$work/giga.jpg" "$work/giga.tif[compression=jpeg,Q=85]"

# t <name> <command...>: one run; appends "seconds peak-KiB" to the name's file.
t() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$work/times/$name.last" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat "$work/times/$name.last" >>"$work/times/$name"
}

# name input kit-format
cases=(
    "jpeg giga.jpg 2"
    "tiff giga.tif 5"
)
for ((r = 0; r < runs; ++r)); do
    for c in "${cases[@]}"; do
        read -r name in fmt <<<"$c"
        t "$name.kit" "$kit" "$work/$in" "$fmt" 10 "$work/out/kit_$name.jpg" 2
        t "$name.vips" vips resize "$work/$in" "$work/out/vips_$name.jpg[Q=75]" 0.1
    done
done

# min and median of column <col> of a times file
stat_of() { awk -v c="$2" '{print $c}' "$work/times/$1" | sort -g | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s", v[1], m}'; }
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
mb() { echo "$1 * 1024 / 1000000" | bc -l | awk '{printf "%.0f", $1}'; }   # KiB to MB

echo "40000 x 25000 to 10 % and saved as JPEG; runs: $runs, interleaved; min/median"
printf '%-5s %13s %13s %15s %15s  %-13s %-13s %s\n' case kit_s vips_s kit_peak_MB vips_peak_MB time_kit/vips \
    peak_kit/vips "kit peak < 300 MB"
for c in "${cases[@]}"; do
    read -r name _ <<<"$c"
    read -r ktmin ktmed <<<"$(stat_of "$name.kit" 1)"
    read -r vtmin vtmed <<<"$(stat_of "$name.vips" 1)"
    read -r kmmin kmmed <<<"$(stat_of "$name.kit" 2)"
    read -r vmmin vmmed <<<"$(stat_of "$name.vips" 2)"
    kmax=$(awk '{print $2}' "$work/times/$name.kit" | sort -g | tail -1)
    goal=$([ "$((kmax * 1024))" -lt 300000000 ] && echo "met (worst $(mb "$kmax") MB)" || echo "missed ($(mb "$kmax") MB)")
    printf '%-5s %13s %13s %15s %15s  %-13s %-13s %s\n' "$name" "$ktmin/$ktmed" "$vtmin/$vtmed" \
        "$(mb "$kmmin")/$(mb "$kmmed")" "$(mb "$vmmin")/$(mb "$vmmed")" \
        "$(ratio "$ktmed" "$vtmed") ($(ratio "$ktmin" "$vtmin"))" "$(ratio "$kmmed" "$vmmed") ($(ratio "$kmmin" "$vmmin"))" \
        "$goal"
done
