#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test Tessaravine.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    juce-modules-source
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev googletest
    xvfb xauth x11-utils openbox
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
