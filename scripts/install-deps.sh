#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the renderer need. Safe to run again.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git patch
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
    libjpeg-dev libpng-dev zlib1g-dev libcurl4-gnutls-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth libxtst-dev libxdamage1 fonts-dejavu-core
    python3
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"

# Debian's JUCE package pulls in GTK and WebKit development packages (hundreds of MB) that a build
# with JUCE_WEB_BROWSER=0 never uses: unpack its files alone unless the real package is installed.
if [ ! -f /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5/JUCEConfig.cmake ] && ! dpkg -s juce-modules-source >/dev/null 2>&1; then
    tmp=$(mktemp -d); chmod 755 "$tmp"
    (cd "$tmp" && apt-get download juce-modules-source juce-modules-source-data)
    for deb in "$tmp"/*.deb; do $SUDO dpkg-deb -x "$deb" /; done
    rm -rf "$tmp"
fi
