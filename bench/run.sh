#!/usr/bin/env bash
# Times the audio path on one core: trelm_bench (the processor's processBlock in-process, every case),
# then the same signal through the built VST3 in a host (trelm-render), so that figure includes the
# VST3 wrapper. Usage: bench/run.sh [trelm_bench options]; BUILD_DIR (default build) and
# BENCH_CORE (default 2) choose the build folder and the core.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
CORE=${BENCH_CORE:-2}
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
render "default: Link 2x moderate" --set aInput=17
render "Link 4x heavy" --set os=4x --set aInput=21 --set aInHigh=on
render "Series 2x heavy" --set stereo=Series --set aInput=21 --set aInHigh=on --set bInput=21
render "worst: Series 4x THD heavy, filters, ceiling, delta" \
    --set stereo=Series --set os=4x --set aInput=21 --set aInHigh=on --set bInput=21 --set bThd=on \
    --set "aScHpf=90 Hz" --set "aScBell=2 kHz" --set "aScLpf=8 kHz" \
    --set "bScHpf=300 Hz" --set "bScBell=4 kHz" --set "bScLpf=12 kHz" --set ceiling=on --set delta=on

echo "== preset browser refresh (300 user presets)"
cmake --build "$BUILD_DIR" --target trelm_catalogue_bench -j 4 >/dev/null
taskset -c "$CORE" "$BUILD_DIR/trelm_catalogue_bench" 300 20

echo "== front panel: one full paint"
cmake --build "$BUILD_DIR" --target trelm_panel_bench -j 4 >/dev/null
xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c "$CORE" "$BUILD_DIR/trelm_panel_bench"

# ---------------------------------------------------------------------------------------------
# The plug-in window of the built VST3 and CLAP with a live signal, on a virtual display, at 100 %,
# 109 % (1050 px), 135 % (1300 px) and 200 %, then at rest (silence) with the window open and
# closed: CPU time of the thread that paints per second of wall time, and the area redrawn per 16 ms
# tick. The closed row is what that thread costs without the window (host loop, other timers); the
# VST3 "host" row is an empty window of the host's own, its share of that thread.
echo "== plug-in window with a live signal"
cmake --build "$BUILD_DIR" --target trelm_window_bench -j 3 >/dev/null
xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD_DIR/trelm_window_bench" --seconds 4 --widths 960,1050,1300,1920
