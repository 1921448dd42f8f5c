#!/usr/bin/env bash
# Builds the browser and plate GUI tests with AddressSanitizer in build-asan/ and runs them under
# Xvfb: the plate deletes itself when its host goes, and menus and dialogs answer after their owner
# is gone, so lifetime faults show up here first.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRELM_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address"
cmake --build build-asan -j"${JOBS:-4}" --target trelm_browser_tests

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 1920x1080x24" build-asan/tests/trelm_browser_tests --gtest_brief=1
