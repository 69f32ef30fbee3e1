#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test Tessaravine.
# Non-interactive and idempotent: packages already present are left alone.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=(
    build-essential cmake pkg-config ninja-build
    juce-modules-source
    libasound2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev googletest
    xvfb xauth x11-utils x11-apps openbox
    lilv-utils lv2-dev sordi
    jalv jackd2 xdotool ardour
    clang libclang-rt-14-dev valgrind
    nsis lintian zip unzip dpkg-dev man-db
)

install_debian_packages "${packages[@]}"
