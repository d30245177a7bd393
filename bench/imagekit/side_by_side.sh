#!/usr/bin/env bash
# The image kit's speed goals in one table: load + resize + save through the
# kit (kit_resize) against libvips and ImageMagick on real JPEG, PNG and
# TIFF photos, the kit against its own decoder alone, its peak memory, a
# batch of 20 photos as the resampling job runs them, and the directory
# picker's folder listing and walk (bench_dirpicker).
#   bench/imagekit/side_by_side.sh [build-dir] [runs]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/kit-bench). Every case is run `runs` times (default 5), the tools
# interleaved within each round so that a busy machine hurts them alike;
# the table gives the minimum and the median.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/kit-bench}
runs=${2:-5}
kit=$build/bench/imagekit/kit_resize
picker=$build/bench/dirpicker/bench_dirpicker
work=${TMPDIR:-/tmp}/kit_side_by_side
mkdir -p "$work/batch" "$work/out" "$work/times"
rm -f "$work"/times/*

for tool in convert-im6.q16 vips bc /usr/bin/time; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done
[ -x "$kit" ] || { echo "build $kit first: cmake -DMORAVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release, ninja kit_resize"; exit 1; }

# ---- Inputs, made once: a photo-like 6000 x 4000 picture (smooth fractal
# shapes plus sensor noise, so no codec meets flat colour) as JPEG 4:4:4 and
# 4:2:0, as a 24-bit PNG, and at 4000 x 3000 as an uncompressed TIFF; and 20
# different 3000 x 2000 JPEGs for the batch.
im=convert-im6.q16
base=$work/photo_base.ppm
[ -f "$base" ] || $im -seed 4 -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.3 +noise Gaussian "$base"
[ -f "$work/photo444.jpg" ] || $im "$base" -sampling-factor 1x1 -quality 90 "$work/photo444.jpg"
[ -f "$work/photo420.jpg" ] || $im "$base" -sampling-factor 2x2 -quality 90 "$work/photo420.jpg"
[ -f "$work/photo.png" ] || $im "$base" -depth 8 -type TrueColor "$work/photo.png"
[ -f "$work/photo.tif" ] || $im "$base" -resize 4000x3000! -depth 8 -compress none "$work/photo.tif"
for i in $(seq -w 1 20); do
    f=$work/batch/p$i.jpg
    [ -f "$f" ] || $im "$base" -crop 3000x2000+$((10#$i * 140))+$((10#$i * 90)) +repage -quality $((70 + 10#$i)) "$f"
done
decoded=$((6000 * 4000 * 3))

# ---- Timing
now() { date +%s.%N; }
# t <file> <command...>: appends the wall time of one run to file.
t() {
    local file=$1
    shift
    local s e
    s=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    e=$(now)
    echo "$e - $s" | bc -l >>"$work/times/$file"
}
vips_batch() { for f in "$work"/batch/*.jpg; do vips resize "$f" "$work/out/vips_$(basename "$f")[Q=75]" 0.5; done; }
im_batch() { for f in "$work"/batch/*.jpg; do $im "$f" -resize 50% -quality 75 "$work/out/im_$(basename "$f")"; done; }

# name input kit-format percent vips-scale output-extension kit-output-format
cases=(
    "jpeg444_50 photo444.jpg 2 50 0.5 jpg 2"
    "jpeg444_33 photo444.jpg 2 33.333 0.33333 jpg 2"
    "jpeg420_50 photo420.jpg 2 50 0.5 jpg 2"
    "jpeg420_33 photo420.jpg 2 33.333 0.33333 jpg 2"
    "png24_50 photo.png 3 50 0.5 png 3"
    "tiff_50 photo.tif 5 50 0.5 tif 5"
)
for ((r = 0; r < runs; ++r)); do
    for c in "${cases[@]}"; do
        read -r name in fmt pct scale ext ofmt <<<"$c"
        q=""
        [ "$ext" = jpg ] && q="[Q=75]"
        t "$name.kit" "$kit" "$work/$in" "$fmt" "$pct" "$work/out/kit_$name.$ext" "$ofmt"
        t "$name.plain" "$kit" --plain "$work/$in" "$fmt" "$pct" "$work/out/plain_$name.$ext" "$ofmt"
        t "$name.vips" vips resize "$work/$in" "$work/out/vips_$name.$ext$q" "$scale"
        if [ "$ext" = jpg ]; then
            t "$name.im" $im "$work/$in" -resize "$pct%" -quality 75 "$work/out/im_$name.$ext"
        else
            t "$name.im" $im "$work/$in" -resize "$pct%" "$work/out/im_$name.$ext"
        fi
        t "$name.decode" "$kit" --decode "$work/$in" "$fmt"
    done
    t batch.kit "$kit" --batch 50 "$work/out" "$work"/batch/*.jpg
    t batch.vips vips_batch
    t batch.im im_batch
done

# min and median of a times file
stat_of() { sort -g "$work/times/$1" | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f", v[1], m}'; }
ratio() { echo "$1 / $2" | bc -l | awk '{printf "%.2f", $1}'; }
# verdict <value> <goal>: met, or missed by how much
verdict() {
    if [ "$(echo "$1 <= $2" | bc -l)" = 1 ]; then echo "met"; else echo "missed by $(echo "($1 / $2 - 1) * 100" | bc -l | awk '{printf "%.0f", $1}')%"; fi
}

echo "runs: $runs, interleaved; times in seconds as min/median; ratios from medians (min in brackets)"
printf '%-11s %13s %13s %13s %13s %13s  %-17s %-17s %-18s %s\n' case kit kit_plain vips imagemagick decode_alone \
    kit/vips kit/decode kit/imagemagick goals
for c in "${cases[@]}" "batch"; do
    read -r name _ <<<"$c"
    read -r kmin kmed <<<"$(stat_of "$name.kit")"
    read -r vmin vmed <<<"$(stat_of "$name.vips")"
    read -r imin imed <<<"$(stat_of "$name.im")"
    pl="-" dec="-" kd="-" goal=""
    if [ -f "$work/times/$name.plain" ]; then
        read -r pmin pmed <<<"$(stat_of "$name.plain")"
        pl="$pmin/$pmed"
    fi
    if [ -f "$work/times/$name.decode" ]; then
        read -r dmin dmed <<<"$(stat_of "$name.decode")"
        dec="$dmin/$dmed"
        kd="$(ratio "$kmed" "$dmed") ($(ratio "$kmin" "$dmin"))"
    fi
    kv=$(ratio "$kmed" "$vmed")
    case $name in
    jpeg*) goal="kit/vips<=0.5 $(verdict "$kv" 0.5); kit/decode<=1.2 $(verdict "$(ratio "$kmed" "$dmed")" 1.2)" ;;
    png*|tiff*) goal="kit/vips<=1.0 $(verdict "$kv" 1.0)" ;;
    batch) goal="kit/vips<=0.5 $(verdict "$kv" 0.5)" ;;
    esac
    printf '%-11s %13s %13s %13s %13s %13s  %-17s %-17s %-18s %s\n' "$name" "$kmin/$kmed" "$pl" "$vmin/$vmed" \
        "$imin/$imed" "$dec" "$kv ($(ratio "$kmin" "$vmin"))" "$kd" "$(ratio "$kmed" "$imed") ($(ratio "$kmin" "$imin"))" "$goal"
done

# ---- Peak memory against the decoded picture (6000 x 4000 x 3 bytes)
peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'; }
echo
for in in photo420.jpg photo444.jpg; do
    k=$(peak_kb "$kit" "$work/$in" 2 50 "$work/out/kit_mem.jpg" 2)
    p=$(peak_kb "$kit" --plain "$work/$in" 2 50 "$work/out/plain_mem.jpg" 2)
    v=$(peak_kb vips resize "$work/$in" "$work/out/vips_mem.jpg" 0.5)
    kr=$(echo "$k * 1024 / $decoded" | bc -l | awk '{printf "%.2f", $1}')
    printf 'peak RSS %s at 50%%: kit %d MiB = %sx decoded (goal <=0.35: %s); kit plain %.2fx; libvips %.2fx\n' "$in" \
        $((k / 1024)) "$kr" "$(verdict "$kr" 0.35)" "$(echo "$p * 1024 / $decoded" | bc -l)" "$(echo "$v * 1024 / $decoded" | bc -l)"
done

# ---- PNG output size against libvips's default
ks=$(stat -c %s "$work/out/kit_png24_50.png")
vs=$(stat -c %s "$work/out/vips_png24_50.png")
echo "PNG written at 50%: kit $ks bytes, libvips $vs bytes, kit/vips $(ratio "$ks" "$vs") (goal <=1.00: $(verdict "$(ratio "$ks" "$vs")" 1.0))"

# ---- Directory picker: listing 100,000 entries, opening at the last sibling
if [ -x "$picker" ]; then
    echo
    QT_QPA_PLATFORM=offscreen "$picker" --benchmark_filter='BM_ListHugeFolder|BM_OpenAtDeepestSibling' \
        --benchmark_format=csv 2>/dev/null | awk -F, '
        /BM_ListHugeFolder/ { printf "folder listing of 100,000 entries: %.0f ms (goal <=100 ms: %s)\n", $3, ($3 <= 100 ? "met" : sprintf("missed by %.0f%%", ($3 / 100 - 1) * 100)) }
        /BM_OpenAtDeepestSibling/ { printf "picker opened at the last of 100,000 siblings: %.0f ms (goal <=500 ms: %s)\n", $3, ($3 <= 500 ? "met" : sprintf("missed by %.0f%%", ($3 / 500 - 1) * 100)) }'
else
    echo "(build $picker for the directory picker's goals)"
fi
