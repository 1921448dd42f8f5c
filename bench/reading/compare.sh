#!/usr/bin/env bash
# Reading before and after, in one run: trelm_read_bench of REVISION (built from a `git archive` of it
# in its own folder under $BUILD_DIR/compare, reused on later runs) and of this working tree, on one
# core, each case run by the two builds one right after the other so that the machine's load hits both
# alike. REVISION must know the cases asked for.
# Usage: bench/reading/compare.sh REVISION [case-name-part ...] (by default the cases of names and
# attributes); BUILD_DIR (default build) and BENCH_CORE (default 2) choose the build folder and the core.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD_DIR=${BUILD_DIR:-build}
CORE=${BENCH_CORE:-2}
revision=${1:?usage: bench/reading/compare.sh REVISION [case-name-part ...]}
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=("a real" "1 024 attributes" "32 attributes" "distinct attribute names" \
    "root attributes" "unknown PARAM" "MIDI entries" "1 000 attributes" "after others")

sha=$(git rev-parse --verify "$revision^{commit}")
base="$BUILD_DIR/compare/${sha:0:12}"
if [ ! -f "$base/src/CMakeLists.txt" ]; then
    rm -rf "$base/src"
    mkdir -p "$base/src"
    git archive "$sha" | tar -x -C "$base/src"
fi
echo "== building $revision (${sha:0:12}) in $base and the working tree in $BUILD_DIR" >&2
cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELM_BUILD_TESTS=OFF >/dev/null
cmake --build "$base/build" --target trelm_read_bench -j "${BUILD_JOBS:-3}" >/dev/null
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target trelm_read_bench -j "${BUILD_JOBS:-3}" >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
echo "== ${sha:0:12} against the working tree, core $CORE"
for name in "${cases[@]}"; do
    echo "-- load $(cut -d' ' -f1-3 /proc/loadavg)"
    before=$(HOME=$home taskset -c "$CORE" "$base/build/trelm_read_bench" "$name")
    after=$(HOME=$home taskset -c "$CORE" "$BUILD_DIR/trelm_read_bench" "$name")
    paste -d '\n' <(echo "$before") <(echo "$after") | awk -v b="${sha:0:12}" '
        NR % 2 == 1 { printf "%s\n    %-14s%s\n", substr ($0, 1, 48), b, substr ($0, 49) }
        NR % 2 == 0 { printf "    %-14s%s\n", "working tree", substr ($0, 49) }'
done
