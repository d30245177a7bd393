#!/bin/sh
# Times load + resample + save of a 24-megapixel photo through the image kit
# (kit_resize) against ImageMagick and libvips, in the same run, and reports
# the ratios and the kit's peak memory against the decoded picture.
#   bench/imagekit/side_by_side.sh [build-dir] [runs]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/kit-bench); each case is run `runs` times (default 3), best time kept.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/kit-bench}
runs=${2:-3}
kit=$build/bench/imagekit/kit_resize
work=${TMPDIR:-/tmp}/kit_side_by_side
mkdir -p "$work"

for tool in convert-im6.q16 vips; do
    command -v $tool >/dev/null || { echo "missing $tool"; exit 1; }
done
[ -x "$kit" ] || { echo "build $kit first: cmake -DMORAVEL_BENCH=ON -DCMAKE_BUILD_TYPE=Release, ninja kit_resize"; exit 1; }

# 1. A photo-like 6000 x 4000 JPEG: smooth fractal shapes plus sensor noise,
#    so that neither the decoder nor the resampler meets flat colour.
photo=$work/photo_24mp.jpg
if [ ! -f "$photo" ]; then
    convert-im6.q16 -seed 4 -size 1500x1000 plasma:fractal -resize 6000x4000! \
        -attenuate 0.3 +noise Gaussian -quality 90 "$photo"
fi
decoded=$((6000 * 4000 * 3))

# Best wall time in seconds of `runs` runs of a command.
best() {
    b=""
    i=0
    while [ $i -lt "$runs" ]; do
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc -l)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
        i=$((i + 1))
    done
    echo "$b"
}

peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

printf '%-22s %9s %9s %9s %10s %10s\n' case kit_s im_s vips_s kit/im kit/vips
run_case() {
    name=$1 pct=$2 scale=$3 fmt=$4 ext=$5
    k=$(best "$kit" "$photo" 2 "$pct" "$work/kit_$name.$ext" "$fmt")
    if [ "$ext" = jpg ]; then
        m=$(best convert-im6.q16 "$photo" -resize "$pct%" -quality 75 "$work/im_$name.$ext")
        v=$(best vips resize "$photo" "$work/vips_$name.$ext[Q=75]" "$scale")
    else
        m=$(best convert-im6.q16 "$photo" -resize "$pct%" "$work/im_$name.$ext")
        v=$(best vips resize "$photo" "$work/vips_$name.$ext" "$scale")
    fi
    printf '%-22s %9.3f %9.3f %9.3f %10.2f %10.2f\n' "$name" "$k" "$m" "$v" \
        "$(echo "$k / $m" | bc -l)" "$(echo "$k / $v" | bc -l)"
}
run_case jpeg_50 50 0.5 2 jpg
run_case jpeg_33.333 33.333 0.33333 2 jpg
run_case png24_50 50 0.5 3 png

# 2. Where the kit's time goes, for the JPEG case.
KIT_RESIZE_TIMES=1 "$kit" "$photo" 2 50 "$work/kit_times.jpg" 2 | sed 's/^/kit jpeg_50: /'
KIT_RESIZE_TIMES=1 "$kit" "$photo" 2 33.333 "$work/kit_times.jpg" 2 | sed 's/^/kit jpeg_33.333: /'

# 3. Peak memory against the decoded picture (6000 x 4000 x 3 bytes).
for pct in 50 33.333; do
    kb=$(peak_kb "$kit" "$photo" 2 $pct "$work/kit_mem.jpg" 2)
    echo "kit peak RSS at $pct%: $((kb / 1024)) MiB = $(echo "$kb * 1024 / $decoded" | bc -l | cut -c1-4) x decoded ($((decoded / 1048576)) MiB)"
done
kb=$(peak_kb convert-im6.q16 "$photo" -resize 50% -quality 75 "$work/im_mem.jpg")
echo "ImageMagick peak RSS at 50%: $((kb / 1024)) MiB"
kb=$(peak_kb vips resize "$photo" "$work/vips_mem.jpg" 0.5)
echo "libvips peak RSS at 50%: $((kb / 1024)) MiB"
