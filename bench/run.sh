#!/usr/bin/env bash
# Times the audio path on one core: trelm_bench (the processor's processBlock in-process, every case),
# then the same signal through the built VST3 in a host (trelm-render), so that figure includes the
# VST3 wrapper. Usage: bench/run.sh [trelm_bench options]; BUILD_DIR (default build) and
# BENCH_CORE (default 2) choose the build folder and the core.
#
# bench/run.sh --compare [REVISION] [ROUNDS] builds the VST3 of REVISION (default main) beside this
# working tree's and times both through the VST3 side by side instead (see compare_with_revision).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
CORE=${BENCH_CORE:-2}
VST3="TrelmLimiter_artefacts/Release/VST3/TRELM LIMITER.vst3"
CLAP="TrelmLimiter_artefacts/Release/CLAP/TRELM LIMITER.clap"

# The VST3 cases: a name, then trelm-render's --set options.
VST3_CASES=(
    "default: Link 2x moderate|aInput=17"
    "Link 4x heavy|os=4x aInput=21 aInHigh=on"
    "M/S 2x heavy THD|stereo=M/S aInput=21 aInHigh=on bInput=21 aThd=on"
    "L/R 1x light|stereo=L/R os=1x"
    "Series 2x heavy|stereo=Series aInput=21 aInHigh=on bInput=21"
    "worst: Series 4x THD heavy, filters, ceiling, delta|stereo=Series os=4x aInput=21 aInHigh=on bInput=21 bThd=on aScHpf=90_Hz aScBell=2_kHz aScLpf=8_kHz bScHpf=300_Hz bScBell=4_kHz bScLpf=12_kHz ceiling=on delta=on"
)

# --set options of one case (an underscore in a value stands for a blank).
case_options() {
    local kv
    for kv in ${1#*|}; do
        printf '%s\0' --set "${kv//_/ }"
    done
}

# Side by side: the VST3 of a given revision (built from a `git archive` of it in its own build
# folder under $BUILD_DIR/compare, reused on later runs) and this working tree's VST3, both through
# this tree's trelm-render on one core. Rounds alternate the two builds case by case, so machine
# noise hits both alike; each case reports both builds' best and median time and the speed-up.
# Builds targets of a revision from a `git archive` of it in its own folder under $BUILD_DIR/compare
# (reused on later runs); prints that folder.
build_revision() {
    local revision=$1
    shift
    local sha
    sha=$(git rev-parse --verify "$revision^{commit}")
    local base="$BUILD_DIR/compare/${sha:0:12}"
    if [ ! -f "$base/src/CMakeLists.txt" ]; then
        rm -rf "$base/src"
        mkdir -p "$base/src"
        git archive "$sha" | tar -x -C "$base/src"
    fi
    echo "== building $revision (${sha:0:12}) in $base" >&2
    cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTRELM_BUILD_TESTS=OFF -DTRELM_BUILD_BENCH=OFF >/dev/null
    cmake --build "$base/build" --target "$@" -j "${BUILD_JOBS:-3}" >/dev/null
    echo "$base"
}

compare_with_revision() {
    local revision=${1:-main} rounds=${2:-5}
    local base
    base=$(build_revision "$revision" TrelmLimiter_VST3)
    echo "== building the working tree in $BUILD_DIR"
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD_DIR" --target trelm-render TrelmLimiter_VST3 -j "${BUILD_JOBS:-3}" >/dev/null

    local results
    results=$(mktemp)
    echo "== through the VST3, 10 s at 48 kHz in blocks of 512, core $CORE, $rounds interleaved rounds"
    local round entry which plugin line
    for ((round = 1; round <= rounds; ++round)); do
        for entry in "${VST3_CASES[@]}"; do
            for which in base work; do
                [ "$which" = base ] && plugin="$base/build/$VST3" || plugin="$BUILD_DIR/$VST3"
                line=$(case_options "$entry" | xargs -0 taskset -c "$CORE" "$BUILD_DIR/trelm-render" \
                    --plugin "$plugin" --seconds 10 --rate 48000 --block 512 | grep '^time:')
                printf '%s\t%s\t%s\n' "${entry%%|*}" "$which" "$line" >>"$results"
            done
        done
    done
    python3 - "$results" "$revision" <<'PY'
import re, statistics, sys
runs = {}
order = []
for row in open(sys.argv[1]):
    name, which, line = row.rstrip("\n").split("\t")
    ns = float(re.search(r"([0-9.]+) ns per sample frame", line).group(1))
    if name not in runs:
        order.append(name)
    runs.setdefault(name, {}).setdefault(which, []).append(ns)
print(f"{'case':<52} {'ns/frame ' + sys.argv[2][:10]:>20} {'ns/frame now':>14} {'x real time':>12} {'speed-up':>9} {'(median)':>9}")
for name in order:
    b, w = runs[name]["base"], runs[name]["work"]
    print(f"{name:<52} {min(b):>20.1f} {min(w):>14.1f} {1e9 / 48000 / min(w):>12.1f} {min(b) / min(w):>8.2f}x"
          f" {statistics.median(b) / statistics.median(w):>8.2f}x")
PY
    rm -f "$results"

    # The first window of a process (time, memory, what is let go) and a window the host hid, with the
    # same two VST3s, alternating, on a display large enough for 200 %.
    echo "== the plug-in window: $revision beside the working tree"
    cmake --build "$BUILD_DIR" --target trelm_window_bench -j "${BUILD_JOBS:-3}" >/dev/null
    xvfb-run -a -s "-screen 0 2560x1440x24" "$BUILD_DIR/trelm_window_bench" --costs --base "$base/build/$VST3"
}

if [ "${1:-}" = "--compare" ]; then
    shift
    compare_with_revision "$@"
    exit 0
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" --target trelm_bench trelm-render plugins -j 4 >/dev/null

echo "== in-process (core $CORE)"
taskset -c "$CORE" "$BUILD_DIR/trelm_bench" "$@"

# The best of three renders of 10 s at 48 kHz in blocks of 512, through the VST3.
render() {
    local name=$1
    shift
    local best=0 line
    for _ in 1 2 3; do
        line=$(taskset -c "$CORE" "$BUILD_DIR/trelm-render" --seconds 10 --rate 48000 --block 512 "$@" | grep '^time:')
        best=$(python3 -c "import re,sys; v=float(re.search(r'\(([0-9.]+)x real time', sys.argv[1]).group(1)); print(max(v, float(sys.argv[2])))" "$line" "$best")
    done
    printf '%-52s %12.1f x real time\n' "$name" "$best"
}

echo "== through the VST3 (trelm-render, best of 3)"
for entry in "${VST3_CASES[@]}"; do
    mapfile -d '' options < <(case_options "$entry")
    render "${entry%%|*}" "${options[@]}"
done

echo "== preset browser refresh (300 user presets)"
cmake --build "$BUILD_DIR" --target trelm_catalogue_bench -j 4 >/dev/null
taskset -c "$CORE" "$BUILD_DIR/trelm_catalogue_bench" 300 20
echo "== preset browser's first open and preset steps (5 000 user presets)"
taskset -c "$CORE" "$BUILD_DIR/trelm_catalogue_bench" 5000 3

echo "== a host saving and restoring states of up to 1 MB on its own thread while the user changes presets,"
echo "   and a host holding its own lock while its thread makes and destroys instances (a minute each)"
cmake --build "$BUILD_DIR" --target trelm_unit_tests -j 4 >/dev/null
HOME=$(mktemp -d) TRELM_SOAK_SECONDS=${SOAK_SECONDS:-60} xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$BUILD_DIR/tests/trelm_unit_tests" --gtest_filter='PlatformRace*:InstanceTick.AHost*' \
    | grep -E '^\[ +(figures|FAILED|OK) ' || true
echo "   and the same through the built CLAP: a host that locks in its answers to the plug-in's requests"
cmake --build "$BUILD_DIR" --target trelm_host_tests -j 4 >/dev/null
HOME=$(mktemp -d) TRELM_SOAK_SECONDS=${SOAK_SECONDS:-60} xvfb-run -a -s "-screen 0 1920x1080x24" \
    "$BUILD_DIR/tests/trelm_host_tests" --gtest_filter='ClapLockingHost.*' \
    | grep -E '^(\[ +(figures|FAILED|OK) |DEADLOCK)' || true

echo "== reading hostile preset files and host states"
cmake --build "$BUILD_DIR" --target trelm_read_bench -j 4 >/dev/null
HOME=$(mktemp -d) taskset -c "$CORE" "$BUILD_DIR/trelm_read_bench"

echo "== settings: cost on the calling thread, large files"
cmake --build "$BUILD_DIR" --target trelm_settings_bench -j 4 >/dev/null
taskset -c "$CORE" "$BUILD_DIR/trelm_settings_bench"

echo "== front panel: one full paint"
cmake --build "$BUILD_DIR" --target trelm_panel_bench -j 4 >/dev/null
xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c "$CORE" "$BUILD_DIR/trelm_panel_bench"

# ---------------------------------------------------------------------------------------------
# The plug-in window of the built VST3 and CLAP with a live signal, on a virtual display, at 100 %,
# 109 % (1050 px), 135 % (1300 px) and 200 %, then at rest (silence) with the window open and
# closed: CPU time of the thread that paints per second of wall time, and the area redrawn per 16 ms
# tick. The closed row is what that thread costs without the window (host loop, other timers); the
# VST3 "hidden" row has the window hidden by the host (unmapped), which should cost what "closed"
# does; the "host" row is an empty window of the host's own, its share of that thread.
echo "== plug-in window with a live signal"
cmake --build "$BUILD_DIR" --target trelm_window_bench -j 3 >/dev/null
xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/trelm_window_bench" --seconds 4 --widths 960,1050,1300,1920

# ---------------------------------------------------------------------------------------------
# Eight instances while nothing happens, loaded and then active with no audio or fed silence (as
# Ardour does), with no window and (VST3) with one window open at rest and hidden by the host, and
# one window open with a signal in every instance (with the host's UI thread, which paints it, beside):
# CPU time (% of one core) and wakeups per second of the threads the plug-in starts, this tree beside
# IDLE_BASE (default b1b14af, the last revision whose message threads and timers polled).
echo "== instances at rest, with no window and with one: the plug-in's threads"
cmake --build "$BUILD_DIR" --target trelm_idle_bench -j 3 >/dev/null
idle_base_revision=${IDLE_BASE:-b1b14af}
idle_base=$(build_revision "$idle_base_revision" TrelmLimiter_VST3 TrelmLimiter_CLAP)
xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/trelm_idle_bench" --instances 8 --seconds 5 \
    "$idle_base_revision" "$idle_base/build/$VST3" "$idle_base/build/$CLAP" \
    now "$BUILD_DIR/$VST3" "$BUILD_DIR/$CLAP"

# The panel scaled by a transform (trelm-viewer, the way the editor applies its size) at 100 % to
# 200 % on a display large enough for 200 %: the viewer's message thread, the area redrawn per tick
# and the CPU time per pixel redrawn against 100 %, this tree beside VIEWER_BASE (default main), each
# build at each scale in a process of its own, alternating.
viewer_base_revision=${VIEWER_BASE:-main}
echo "== the panel under a transform ($viewer_base_revision beside this tree)"
cmake --build "$BUILD_DIR" --target trelm-viewer -j 3 >/dev/null
viewer_base=$(build_revision "$viewer_base_revision" trelm-viewer)
xvfb-run -a -s "-screen 0 2560x1440x24" "$BUILD_DIR/trelm_window_bench" --seconds 5 --rounds 3 \
    --viewers "$viewer_base_revision=$viewer_base/build/trelm-viewer,now=$BUILD_DIR/trelm-viewer"

# What the first window of a process costs (time until its picture shows, memory open, after it
# closed and after the instance went) at 100 % and 200 %, each in a fresh process, the same base
# revision's VST3 alternating with this tree's; then the host's UI thread with the window hidden by
# the host against no window.
echo "== the first window of a process, and a hidden window ($idle_base_revision beside this tree)"
xvfb-run -a -s "-screen 0 2560x1440x24" "$BUILD_DIR/trelm_window_bench" --costs --base "$idle_base/build/$VST3"
