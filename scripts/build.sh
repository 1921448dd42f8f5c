#!/usr/bin/env bash
# Builds both plug-ins, installs them where Linux hosts look (~/.vst3, ~/.clap) and renders a
# test signal through the installed VST3 once. Usage: scripts/build.sh [extra trelm-render options]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --target plugins trelm-render -j "$(nproc)"

artefacts="$BUILD_DIR/TrelmLimiter_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.clap"
rm -rf "$HOME/.vst3/TRELM LIMITER.vst3"
cp -R "$artefacts/VST3/TRELM LIMITER.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/CLAP/TRELM LIMITER.clap" "$HOME/.clap/"
echo "installed: $HOME/.vst3/TRELM LIMITER.vst3 and $HOME/.clap/TRELM LIMITER.clap"

"$BUILD_DIR/trelm-render" --plugin "$HOME/.vst3/TRELM LIMITER.vst3" --set aInput=19 --out "$BUILD_DIR/render-out.wav" "$@"
