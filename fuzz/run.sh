#!/bin/sh
# Builds every fuzz target in this folder with clang and runs each for the
# given number of seconds (default 60), one after the other, on one core.
#   fuzz/run.sh 600            all targets, ten minutes each
#   fuzz/run.sh 60 bmp tga     only these
# New findings land in fuzz/findings/<target>/; add them to the corpus once fixed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-$root/build/fuzz-kit}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(cd "$here" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')
fi
for t in $targets; do
    ninja -C "$build" -j2 "${t}_fuzz" >/dev/null
done

status=0
for t in $targets; do
    corpus="$here/corpus/$t"
    work="$build/corpus/$t"          # grows while fuzzing; the seed corpus stays small
    findings="$here/findings/$t"
    mkdir -p "$corpus" "$work" "$findings"
    # A few hundred bytes of AV1 or HEVC can hold a flat picture of tens of
    # megapixels, which takes seconds to decode under the fuzzer's
    # instrumentation: those readers get longer before a unit counts as hung.
    case $t in avif|heif) timeout=60 ;; *) timeout=10 ;; esac
    echo "== $t: ${seconds}s"
    if ! "$build/${t}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 \
            -timeout=$timeout -artifact_prefix="$findings/" -print_final_stats=1 \
            "$work" "$corpus" 2>"$build/$t.log"; then
        status=1
        echo "   finding: see $findings and $build/$t.log"
    fi
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" | sed 's/^/   /' || true
done
exit $status
