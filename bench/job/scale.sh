#!/usr/bin/env bash
# The resampling job at scale, side by side with libvips in one run:
#   1. a job of 100 photos (12 and 24 megapixel JPEGs, some 12 megapixel
#      PNGs) at 50 % through the job's own code, against the same files
#      resized by `vips resize` two at a time (xargs -P2), the best a shell
#      user gets from libvips on two cores;
#   2. the job's extra peak memory on 24 megapixel JPEGs, as a share of one
#      decoded picture: the peak resident memory during the job (counted afresh
#      through clear_refs when the user starts it) minus the resident memory
#      then, with the main window up.
# Runs are interleaved; the table gives the minimum and the median.
#   bench/job/scale.sh [build-dir] [runs]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/kit-bench) with the target job_bench built.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/kit-bench}
runs=${2:-3}
bench=$(realpath -m "$build/bench/job/job_bench")
work=${TMPDIR:-/tmp}/job_scale
[ -x "$bench" ] || { echo "build $bench first (-DMORAVEL_BENCH=ON, Release, target job_bench)"; exit 1; }
command -v vips >/dev/null || { echo "missing vips"; exit 1; }
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/photos" "$work/big" "$work/times"
rm -f "$work"/times/*

# ---- Inputs, made once from one photo-like base (smooth shapes and sensor
# noise, so that no codec meets flat colour): every file a different crop
# and quality, as a camera's or phone's pictures would be.
base=$work/base.v
if [ ! -f "$base" ]; then
    # Colour: broad shapes (each band its own), mid-sized detail, and grain.
    vips gaussnoise "$work/r.v" 24 16 --sigma 70 --mean 128
    vips gaussnoise "$work/g.v" 24 16 --sigma 70 --mean 110
    vips gaussnoise "$work/b.v" 24 16 --sigma 70 --mean 90
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/broad.v"
    vips resize "$work/broad.v" "$work/broad_big.v" 256.3 --kernel cubic
    vips gaussnoise "$work/m.v" 600 400 --sigma 25 --mean 0
    vips resize "$work/m.v" "$work/mid.v" 10.25 --kernel cubic
    vips gaussnoise "$work/f.v" 6150 4100 --sigma 6 --mean 0
    vips add "$work/mid.v" "$work/f.v" "$work/detail.v"
    vips bandjoin "$work/detail.v $work/detail.v $work/detail.v" "$work/detail3.v"
    vips add "$work/broad_big.v" "$work/detail3.v" "$work/sum.v"
    vips cast "$work/sum.v" "$base" uchar
    rm -f "$work"/r.v "$work"/g.v "$work"/b.v "$work"/broad.v "$work"/broad_big.v "$work"/m.v "$work"/mid.v \
        "$work"/f.v "$work"/detail.v "$work"/detail3.v "$work"/sum.v
fi
if [ "$(ls "$work/photos" | wc -l)" -ne 100 ]; then
    rm -f "$work"/photos/*
    for i in $(seq 1 100); do
        n=$(printf %03d "$i")
        x=$(( (i * 37) % 140 )); y=$(( (i * 23) % 90 ))
        if [ $((i % 10)) -eq 0 ]; then
            vips crop "$base" "$work/photos/p$n.png" $x $y 4000 3000
        elif [ $((i % 4)) -eq 0 ]; then
            vips crop "$base" "$work/photos/p$n.jpg[Q=$((80 + i % 15))]" $x $y 6000 4000
        else
            vips crop "$base" "$work/photos/p$n.jpg[Q=$((80 + i % 15))]" $x $y 4000 3000
        fi
    done
    for i in 1 2 3 4; do
        vips crop "$base" "$work/big/b$i.jpg[Q=90]" $((i * 20)) $((i * 10)) 6000 4000
    done
fi

now() { date +%s.%N; }
vips_pair() {
    rm -rf "$work/out_vips"; mkdir -p "$work/out_vips"
    ls "$work/photos" | xargs -P2 -I{} sh -c 'case "$1" in
        *.jpg) vips resize "$2/$1" "$3/$1[Q=75]" 0.5 ;;
        *) vips resize "$2/$1" "$3/$1" 0.5 ;; esac' _ {} "$work/photos" "$work/out_vips"
}
job_run() {
    rm -rf "$work/out_job"; mkdir -p "$work/out_job"
    (cd "$work" && "$bench" job "$work/photos" "$work/out_job")
}

for r in $(seq 1 "$runs"); do
    s=$(now); vips_pair; e=$(now)
    echo "$e - $s" | bc -l >>"$work/times/vips"
    line=$(job_run)
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) if ($(i + 1) == "s,") { print $i; exit } }' >>"$work/times/job"
    echo "round $r: vips $(tail -1 "$work/times/vips") s, job $(tail -1 "$work/times/job") s"
    rm -rf "$work/out_big"; mkdir -p "$work/out_big"
    (cd "$work" && "$bench" job "$work/big" "$work/out_big") | awk '{
        for (i = 1; i <= NF; ++i) {
            if ($i == "peak") peak = $(i + 1)
            if ($i == "before") before = $(i + 1)
            if ($i == "picture") pic = $(i + 1)
        }
        printf "%.3f\n", (peak - before) / pic }' >>"$work/times/extra"
done
[ "$(ls "$work/out_job" | wc -l)" -eq 100 ] || { echo "the job did not write 100 copies"; exit 1; }

stat() { sort -g "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s\n", v[1], m }'; }
read -r jmin jmed < <(stat "$work/times/job")
read -r vmin vmed < <(stat "$work/times/vips")
read -r xmin xmed < <(stat "$work/times/extra")
echo
printf "%-46s %10s %10s %8s\n" "case ($runs runs)" "min" "median" "goal"
printf "%-46s %10.2f %10.2f\n" "job of 100 photos, s" "$jmin" "$jmed"
printf "%-46s %10.2f %10.2f\n" "xargs -P2 vips resize, s" "$vmin" "$vmed"
printf "%-46s %10.3f %10.3f %8s\n" "job / vips pair" "$(echo "$jmin / $vmin" | bc -l)" "$(echo "$jmed / $vmed" | bc -l)" "<= 0.4"
printf "%-46s %10.3f %10.3f %8s\n" "24 Mpx job: extra peak / decoded picture" "$xmin" "$xmed" "<= 0.1"
