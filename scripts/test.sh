#!/usr/bin/env bash
# Builds everything and runs every test (under a virtual X display, with a throw-away HOME).
#   bash scripts/test.sh             the normal Release build in build/
#   bash scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   bash scripts/test.sh --threads   ThreadSanitizer build in build-tsan/: the unit tests of the settings store,
#                                    the preset lists, the browser callbacks, host programs and states on
#                                    other threads (the host's saves and restores racing preset changes),
#                                    the instance tick, the side-by-side picture decoding and the HTTP
#                                    requests against a local server
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=0
THREADS=0
for arg in "$@"; do
    case "$arg" in
        --sanitize) SANITIZE=1 ;;
        --threads) THREADS=1 ;;
        *) echo "usage: $0 [--sanitize | --threads]" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh
if [ "$THREADS" = 1 ]; then
    BUILD_DIR=${BUILD_DIR:-build-tsan}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELM_THREAD_SANITIZER=ON -DTRELM_BUILD_BENCH=OFF
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target trelm_unit_tests
    mkdir -p "$BUILD_DIR/test-home"
    # Any race ends the test program with an error.
    HOME=$(mktemp -d) TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
        xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$BUILD_DIR/tests/trelm_unit_tests" --gtest_filter='Settings*:FileAccess*:PresetLists*:PresetCallbacks*:PlatformPrograms*:PlatformRace*:InstanceTick*:PanelDecode*:PlatformUndo.HostChanges*:FetchTest.*'
    exit 0
fi
if [ "$SANITIZE" = 1 ]; then
    BUILD_DIR=${BUILD_DIR:-build-sanitize}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELM_SANITIZE=ON -DTRELM_BUILD_BENCH=OFF
    # Any finding, leaks included, ends the test program with an error.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
    BUILD_DIR=${BUILD_DIR:-build}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"

rm -rf "$BUILD_DIR/test-home"
mkdir -p "$BUILD_DIR/test-home"
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600
