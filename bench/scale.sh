#!/usr/bin/env bash
# Speed at scale in one table: each benchmark below runs its cases
# interleaved and reports minimum and median; this gathers them.
#   - a job of 100 photos against `xargs -P2 vips resize` (bench/job/scale.sh)
#   - the extra peak memory of a job of 24 megapixel JPEGs (same script)
#   - a 1-gigapixel JPEG and TIFF shrunk to 10 %, against vips
#     (bench/imagekit/gigapixel.sh)
#   - a folder of 100,000 pictures opened by a double click, warm and cold
#     (bench_browser; cold runs need the right to drop the page cache)
#   - the folder picker opening at the last of 100,000 sibling folders
#     (bench_dirpicker)
#   bench/scale.sh [build-dir] [runs]
# The build dir is a Release build with -DMORAVEL_BENCH=ON (default
# build/kit-bench); the targets job_bench, kit_resize, bench_browser and
# bench_dirpicker are built here if missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(realpath -m "${1:-$root/build/kit-bench}")
runs=${2:-3}
export QT_QPA_PLATFORM=offscreen
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORAVEL_BENCH=ON
cmake --build "$build" --target job_bench kit_resize bench_browser bench_dirpicker >/dev/null
# Each benchmark's own output stays here, for the details behind the table.
out=${TMPDIR:-/tmp}/moravel_scale
rm -rf "$out"
mkdir -p "$out"

echo "job of 100 photos and the 24 Mpx job's memory ($runs rounds)..." >&2
"$root/bench/job/scale.sh" "$build" "$runs" >"$out/job" 2>&1
echo "gigapixel pictures ($runs rounds)..." >&2
"$root/bench/imagekit/gigapixel.sh" "$build" "$runs" >"$out/giga" 2>&1
echo "folder of 100,000 pictures..." >&2
(cd "$out" && "$build/bench/app/bench_browser" --benchmark_filter='OpenFolder' >"$out/browser" 2>&1)
echo "folder picker..." >&2
(cd "$out" && "$build/bench/dirpicker/bench_dirpicker" --benchmark_filter='OpenAtDeepest' >"$out/picker" 2>&1)

row() { printf '%-52s %10s %10s   %s\n' "$@"; }
# Google benchmark aggregates: "<name>/..._min   12.3 ms ..."; prints min median.
gb() {
    local file=$1 name=$2
    local min med
    min=$(grep -E "^$name/.*_min " "$file" | awk '{print $2}')
    med=$(grep -E "^$name/.*_median " "$file" | awk '{print $2}')
    echo "${min:-?} ${med:-?}"
}
# A user counter of a Google benchmark aggregate line.
gbc() {
    local file=$1 name=$2 stat=$3 counter=$4
    grep -E "^$name/.*_$stat " "$file" | tr ' ' '\n' | sed -n "s/^$counter=//p" | xargs printf '%.1f\n'
}

echo
row "case" "min" "median" "goal"
# The job script's table: label, then min and median at fixed places.
read -r _ _ _ _ jmin jmed _ < <(grep '^job / vips pair' "$out/job") || { cat "$out/job"; exit 1; }
row "job of 100 photos / xargs -P2 vips resize (time)" "$jmin" "$jmed" "<= 0.4"
read -r xmin xmed < <(grep '^24 Mpx job' "$out/job" | awk '{print $(NF-3), $(NF-2)}')
row "24 Mpx JPEG job: extra peak / one decoded picture" "$xmin" "$xmed" "<= 0.1"
# The gigapixel table: case kit_s vips_s kit_MB vips_MB (each min/median) ...
for c in jpeg tiff; do
    line=$(grep -iE "^$c " "$out/giga") || { cat "$out/giga"; exit 1; }
    read -r _ kt vt km vm _ <<<"$line"
    row "1 Gpx $c to 10 %: kit / vips (time)" \
        "$(echo "${kt%/*} / ${vt%/*}" | bc -l | xargs printf '%.2f')" \
        "$(echo "${kt#*/} / ${vt#*/}" | bc -l | xargs printf '%.2f')" ""
    row "1 Gpx $c to 10 %: kit peak, MB" "${km%/*}" "${km#*/}" "< 300"
done
read -r a b < <(gb "$out/browser" BM_OpenFolderWarmRows)
row "folder of 100,000 pictures, warm: rows shown, ms" "$a" "$b" "<= 100"
read -r a b < <(gb "$out/browser" BM_OpenFolderColdRows)
row "folder of 100,000 pictures, cold: rows shown, ms" "$a" "$b" "<= 100"
read -r a b < <(gb "$out/browser" BM_OpenFolderWarmSizes)
row "  warm: every size shown, ms" "$a" "$b" ""
read -r a b < <(gb "$out/browser" BM_OpenFolderColdSizes)
row "  cold: every size shown, ms" "$a" "$b" ""
row "  longest the window works on one batch of sizes, ms" \
    "$(gbc "$out/browser" BM_OpenFolderColdSizes min ui_longest_batch_ms)" \
    "$(gbc "$out/browser" BM_OpenFolderColdSizes median ui_longest_batch_ms)" "<= 50"
read -r a b < <(gb "$out/picker" BM_OpenAtDeepestSibling)
row "picker at the last of 100,000 sibling folders, ms" "$a" "$b" "<= 500"
echo
echo "Each benchmark's own output: $out"
