#!/usr/bin/env bash
# Builds everything and runs every test (under a virtual X display, with a throw-away HOME).
#   bash scripts/test.sh             the normal Release build in build/
#   bash scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=0
for arg in "$@"; do
    case "$arg" in
        --sanitize) SANITIZE=1 ;;
        *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
    esac
done

bash scripts/install-deps.sh
if [ "$SANITIZE" = 1 ]; then
    BUILD_DIR=${BUILD_DIR:-build-sanitize}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELM_SANITIZE=ON -DTRELM_BUILD_BENCH=OFF
    # The plug-ins are loaded with dlopen, so their leaks-at-exit cannot be told from the framework's
    # own process-lifetime singletons: leak checking stays off; every other finding ends the test.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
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
