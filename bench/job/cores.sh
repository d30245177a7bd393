#!/usr/bin/env bash
# The resampling job on every core it is given, side by side with libvips'
# command line and with sharp, in one run:
#   1. 48 photos (42 JPEGs of 24 megapixels, 6 PNGs of 12 megapixels,
#      photo-like content) to 50 %, JPEG quality 75, each tool held to C cores
#      with taskset, C = 2, 4, 8 and all cores:
#        - Moravel's job (job_bench job: Tools, Resample in the offscreen
#          window, the dialogs answered by seams; its own clock, from the
#          command to OK lighting up);
#        - `xargs -P C vips resize` (the wall clock of the whole xargs);
#        - sharp, all files at once on libuv's pool of C threads, one libvips
#          thread per picture (its own clock, after the module has loaded);
#      and the job's extra peak memory (its peak resident memory during the
#      job less the resident memory as it starts, main window up) over one
#      decoded 24-megapixel picture (72 MB);
#   2. one 100-megapixel JPEG and one 1-gigapixel TIFF (JPEG-compressed
#      strips) to 10 % on all cores: the job against `vips resize`.
# Rounds are interleaved (every tool and C once per round); the tables give
# the minimum and the median of each, and ratios of the medians (of the
# minimums in brackets).
#   bench/job/cores.sh [build-dir] [rounds]
# The build dir needs -DMORAVEL_BENCH=ON and a Release build (default
# build/bench) with the target job_bench built. The pictures are made once
# and kept in ~/.cache/moravel-bench (MORAVEL_BENCH_CACHE), and sharp is
# installed there by npm, never into the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
build=${1:-$root/build/bench}
rounds=${2:-3}
bench=$(realpath -m "$build/bench/job/job_bench")
cache=${MORAVEL_BENCH_CACHE:-$HOME/.cache/moravel-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/moravel-cores.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -x "$bench" ] || { echo "build $bench first (-DMORAVEL_BENCH=ON, Release, target job_bench)"; exit 1; }
for tool in vips node npm taskset bc; do
    command -v $tool >/dev/null || { echo "missing $tool (scripts/deps.sh lists the packages)"; exit 1; }
done
export QT_QPA_PLATFORM=offscreen JOB_BENCH_NO_PROBE=1
mkdir -p "$cache/photos" "$cache/big" "$work/times"

all=$(nproc)
cores_for() {   # the last C cores this process may use, as a taskset list
    taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done |
        tail -n "$1" | paste -sd, -
}
counts=(2 4 8 "$all")

# ---- sharp, once, into the cache.
sharp_dir=$cache/sharp
if [ ! -d "$sharp_dir/node_modules/sharp" ]; then
    echo "installing sharp into $sharp_dir..." >&2
    mkdir -p "$sharp_dir"
    npm install --prefix "$sharp_dir" --no-audit --no-fund --silent sharp >&2
fi
cat >"$work/sharp.js" <<'EOF'
// node sharp.js <in-dir> <out-dir> <percent>: every file at once; prints seconds.
const sharp = require('sharp');
const fs = require('fs');
const path = require('path');
const [inDir, outDir, percent] = process.argv.slice(2);
sharp.concurrency(1);   // one libvips thread per picture: libuv's pool is the C threads
sharp.cache(false);
const start = process.hrtime.bigint();
Promise.all(fs.readdirSync(inDir).map(async (name) => {
    const input = path.join(inDir, name);
    const meta = await sharp(input).metadata();
    const width = Math.floor(meta.width * percent / 100), height = Math.floor(meta.height * percent / 100);
    let s = sharp(input).resize(width, height, { fit: 'fill' });
    s = name.endsWith('.jpg') ? s.jpeg({ quality: 75 }) : s.png();
    await s.toFile(path.join(outDir, name));
})).then(() => {
    console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(3));
}).catch((e) => { console.error(e); process.exit(1); });
EOF

# ---- The pictures, made once from one photo-like base (broad shapes, mid
# detail and sensor grain, so that no codec meets flat colour); every file a
# different crop and quality, as a camera's would be.
base=$cache/base.v
if [ ! -f "$base" ]; then
    echo "making the photo set in $cache..." >&2
    t=$work/make
    mkdir -p "$t"
    vips gaussnoise "$t/r.v" 24 16 --sigma 70 --mean 128
    vips gaussnoise "$t/g.v" 24 16 --sigma 70 --mean 110
    vips gaussnoise "$t/b.v" 24 16 --sigma 70 --mean 90
    vips bandjoin "$t/r.v $t/g.v $t/b.v" "$t/broad.v"
    vips resize "$t/broad.v" "$t/broad_big.v" 256.3 --kernel cubic
    vips gaussnoise "$t/m.v" 600 400 --sigma 25 --mean 0
    vips resize "$t/m.v" "$t/mid.v" 10.25 --kernel cubic
    vips gaussnoise "$t/f.v" 6150 4100 --sigma 6 --mean 0
    vips add "$t/mid.v" "$t/f.v" "$t/detail.v"
    vips bandjoin "$t/detail.v $t/detail.v $t/detail.v" "$t/detail3.v"
    vips add "$t/broad_big.v" "$t/detail3.v" "$t/sum.v"
    vips cast "$t/sum.v" "$cache/base.part.v" uchar
    mv "$cache/base.part.v" "$base"
    rm -rf "$t"
fi
if [ "$(ls "$cache/photos" | wc -l)" -ne 48 ]; then
    rm -f "$cache"/photos/*
    for i in $(seq 1 48); do
        n=$(printf %02d "$i")
        x=$(( (i * 37) % 140 )); y=$(( (i * 23) % 90 ))
        if [ "$i" -le 42 ]; then
            vips crop "$base" "$cache/photos/p$n.jpg[Q=$((82 + i % 12))]" $x $y 6000 4000
        else
            vips crop "$base" "$cache/photos/p$n.png" $((x * 3)) $((y * 3)) 4000 3000
        fi
    done
fi
# 100 megapixels: 12,000 x 8,400; a gigapixel: 40,000 x 25,000, in strips.
[ -f "$cache/big/jpeg/huge.jpg" ] || { mkdir -p "$cache/big/jpeg";
    vips resize "$base" "$cache/big/jpeg/huge.jpg[Q=90]" 2.05 --vscale 2.05; }
if [ ! -f "$cache/big/tiff/giga.tif" ]; then
    mkdir -p "$cache/big/tiff"
    vips resize "$base" "$work/giga.v" 6.51 --vscale 6.1
    vips crop "$work/giga.v" "$cache/big/tiff/giga.tif[compression=jpeg,Q=85]" 0 0 40000 25000
    rm -f "$work/giga.v"
fi

# ---- Runs.
now() { date +%s.%N; }
field() { awk -v k="$1" '{ for (i = 1; i < NF; ++i) if ($i == k) { print $(i + 1); exit } }'; }
job_run() {   # cores folder percent: appends seconds (and the extra peak in MB) to times
    local c=$1 folder=$2 percent=$3 tag=$4 line
    rm -rf "$work/out"; mkdir -p "$work/out"
    line=$(cd "$work" && taskset -c "$(cores_for "$c")" "$bench" job "$folder" "$work/out" "$percent")
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) if ($(i + 1) == "s,") { print $i; exit } }' >>"$work/times/$tag"
    echo "$line" | awk '{ for (i = 1; i <= NF; ++i) { if ($i == "peak") p = $(i + 1); if ($i == "before") b = $(i + 1) }
        printf "%.1f\n", (p - b) * 1048576 / 1e6 }' >>"$work/times/$tag.mem"
}
vips_run() {   # cores folder percent tag
    local c=$1 folder=$2 percent=$3 tag=$4 s e
    rm -rf "$work/out"; mkdir -p "$work/out"
    s=$(now)
    ls "$folder" | taskset -c "$(cores_for "$c")" xargs -P "$c" -I{} sh -c 'case "$1" in
        *.jpg) vips resize "$2/$1" "$3/$1[Q=75]" "$4" ;;
        *) vips resize "$2/$1" "$3/$1" "$4" ;; esac' _ {} "$folder" "$work/out" "$(echo "$percent / 100" | bc -l)"
    e=$(now)
    echo "$e - $s" | bc -l >>"$work/times/$tag"
}
sharp_run() {   # cores folder percent tag
    local c=$1 folder=$2 percent=$3 tag=$4
    rm -rf "$work/out"; mkdir -p "$work/out"
    (NODE_PATH="$sharp_dir/node_modules" UV_THREADPOOL_SIZE=$c taskset -c "$(cores_for "$c")" node "$work/sharp.js" "$folder" "$work/out" "$percent") \
        >>"$work/times/$tag"
}

for r in $(seq 1 "$rounds"); do
    for c in "${counts[@]}"; do
        job_run "$c" "$cache/photos" 50 "job.$c"
        [ "$(ls "$work/out" | wc -l)" -eq 48 ] || { echo "the job did not write 48 copies"; exit 1; }
        vips_run "$c" "$cache/photos" 50 "vips.$c"
        sharp_run "$c" "$cache/photos" 50 "sharp.$c"
        echo "round $r, $c cores: job $(tail -1 "$work/times/job.$c") s, vips $(tail -1 "$work/times/vips.$c") s," \
            "sharp $(tail -1 "$work/times/sharp.$c") s" >&2
    done
    for big in jpeg tiff; do
        job_run "$all" "$cache/big/$big" 10 "job.$big"
        vips_run "$all" "$cache/big/$big" 10 "vips.$big"
        echo "round $r, $big: job $(tail -1 "$work/times/job.$big") s, vips $(tail -1 "$work/times/vips.$big") s" >&2
    done
done

stat() { sort -g "$work/times/$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%s %s\n", v[1], m }'; }
ratio() { echo "$1 / $2" | bc -l | awk '{ printf "%.2f", $1 }'; }
echo
echo "48 photos to 50 %, $rounds interleaved rounds, seconds min/median; this machine has $all cores"
printf "%-6s %13s %13s %13s  %-15s %-15s %s\n" cores job vips sharp "job/sharp" "job/vips" "job extra peak MB (/72 MB)"
for c in "${counts[@]}"; do
    read -r jmin jmed < <(stat "job.$c")
    read -r vmin vmed < <(stat "vips.$c")
    read -r smin smed < <(stat "sharp.$c")
    read -r mmin mmed < <(stat "job.$c.mem")
    printf "%-6s %13s %13s %13s  %-15s %-15s %s\n" "$c" "$jmin/$jmed" "$vmin/$vmed" "$smin/$smed" \
        "$(ratio "$jmed" "$smed") ($(ratio "$jmin" "$smin"))" "$(ratio "$jmed" "$vmed") ($(ratio "$jmin" "$vmin"))" \
        "$mmin/$mmed ($(ratio "$mmed" 72))"
done
echo
echo "one picture to 10 % on all $all cores, seconds min/median"
printf "%-24s %13s %13s  %s\n" case job vips "job/vips"
for big in jpeg tiff; do
    read -r jmin jmed < <(stat "job.$big")
    read -r vmin vmed < <(stat "vips.$big")
    name=$([ $big = jpeg ] && echo "100 Mpx JPEG" || echo "1 Gpx TIFF (JPEG strips)")
    printf "%-24s %13s %13s  %s\n" "$name" "$jmin/$jmed" "$vmin/$vmed" "$(ratio "$jmed" "$vmed") ($(ratio "$jmin" "$vmin"))"
done
