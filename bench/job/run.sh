#!/bin/bash
# The resampling job on 20 photos of 12 megapixels at 50 %, against the
# kit's own load + Resample + Save and ImageMagick's mogrify on copies of the
# same files. Build first:
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORAVEL_BENCH=ON
#   cmake --build build/bench --target job_bench
# then: bench/job/run.sh [build/bench/bench/job/job_bench]
set -eu
BENCH="${1:-build/bench/bench/job/job_bench}"
BENCH="$(realpath "$BENCH")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

# Twenty different photo-like pictures: smooth fractal noise with fine grain,
# 4000 x 3000, written as JPEG at quality 90 as a camera would.
mkdir -p "$WORK/src"
convert-im6.q16 -seed 1 -size 1000x750 plasma:fractal -resize 4000x3000! \
    -attenuate 0.4 +noise Gaussian "$WORK/base.ppm"
for i in $(seq -w 1 20); do
    convert-im6.q16 "$WORK/base.ppm" -roll +$((10#$i * 173))+$((10#$i * 97)) -quality 90 "$WORK/src/photo$i.jpg"
done
rm "$WORK/base.ppm"

run_copy() {
    rm -rf "$WORK/run" "$WORK/out"
    cp -r "$WORK/src" "$WORK/run"
    mkdir -p "$WORK/out"
}

# The wall-clock seconds and the processor seconds of a job_bench line.
seconds() { awk '{ for (i = 1; i <= NF; ++i) if ($(i + 1) == "s,") { print $i; exit } }'; }
cpu() { awk '{ for (i = 1; i <= NF; ++i) if ($i == "cpu") { print $(i + 1); exit } }'; }

run_copy
JOB_LINE="$(cd "$WORK" && "$BENCH" job "$WORK/run" "$WORK/out")"
echo "$JOB_LINE"
JOB=$(echo "$JOB_LINE" | seconds)
JOB_CPU=$(echo "$JOB_LINE" | cpu)
identify-im6.q16 -format '%f %wx%h\n' "$WORK/out/photo01.jpg"

run_copy
KIT_LINE="$("$BENCH" kit "$WORK/run" "$WORK/out")"
echo "$KIT_LINE"
KIT=$(echo "$KIT_LINE" | seconds)
KIT_CPU=$(echo "$KIT_LINE" | cpu)

run_copy
/usr/bin/time -f '%e %U %S' -o "$WORK/im-time" mogrify-im6.q16 -resize 50% -quality 75 "$WORK/run"/*.jpg
read -r IM IM_USER IM_SYS <"$WORK/im-time"
IM_CPU=$(echo "$IM_USER + $IM_SYS" | bc -l)
echo "mogrify: 20 pictures $IM s, cpu $IM_CPU s"

awk -v job="$JOB" -v kit="$KIT" -v im="$IM" -v jc="$JOB_CPU" -v kc="$KIT_CPU" -v ic="$IM_CPU" 'BEGIN {
    printf "clock: job / mogrify = %.3f   job / kit = %.3f\n", job / im, job / kit
    printf "cpu:   job / mogrify = %.3f   job / kit = %.3f\n", jc / ic, jc / kc }'
echo "$JOB_LINE" | awk '{
    for (i = 1; i <= NF; ++i) {
        if ($i == "peak") peak = $(i + 1)
        if ($i == "before") before = $(i + 1)
        if ($i == "picture") pic = $(i + 1)
    }
    printf "job peak / decoded picture = %.2f   (peak - memory before the job) / decoded picture = %.2f\n",
           peak / pic, (peak - before) / pic }'
