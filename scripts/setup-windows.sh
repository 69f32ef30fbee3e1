#!/usr/bin/env bash
# Installs what the Windows x64 cross-build and its Wine tests need, and cross-builds the two
# libraries JUCE's graphics code links that Debian ships for Linux only (libpng, libjpeg-turbo).
# The libraries are built once per pinned source version into a cache outside the checkout.
# Non-interactive and idempotent. Prints nothing but progress; the prefix is in common.sh.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages=(
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    wine wine64 xvfb xauth x11-utils openbox
    cmake ninja-build dpkg-dev curl ca-certificates
)
install_debian_packages "${packages[@]}"

# Debian's own source packages, pinned by checksum: the same code the Linux build links.
archive="http://deb.debian.org/debian/pool/main"
png_files=(
    "libp/libpng1.6/libpng1.6_1.6.39-2+deb12u5.dsc"
    "libp/libpng1.6/libpng1.6_1.6.39.orig.tar.gz a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441"
    "libp/libpng1.6/libpng1.6_1.6.39-2+deb12u5.debian.tar.xz ab14906eda9fddf14cbb1e589b9ba7439c22e233dc3c5e3cf9356c9625565a82"
)
jpeg_files=(
    "libj/libjpeg-turbo/libjpeg-turbo_2.1.5-2.dsc"
    "libj/libjpeg-turbo/libjpeg-turbo_2.1.5.orig.tar.gz 254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c"
    "libj/libjpeg-turbo/libjpeg-turbo_2.1.5-2.debian.tar.xz cdb2433c2f7101345c1ffa14efb943787c675b86354691a32490845fe4bc9237"
)

# The prefix is rebuilt whenever the pinned sources differ from the ones it was built from.
prefix="$WINDOWS_DEPS"
stamp="$prefix/.built-from"
pins="$(printf '%s\n' "${png_files[@]}" "${jpeg_files[@]}")"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pins" ]; then
    exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Downloads one source package; the tarballs must match their pinned checksums, and dpkg-source
# checks them against the .dsc before it unpacks and applies Debian's patches.
fetch_source() {
    local into="$1"; shift
    mkdir -p "$into"
    local entry path sum dsc=""
    for entry in "$@"; do
        read -r path sum <<<"$entry"
        curl -fsS --retry 3 -o "$into/$(basename "$path")" "$archive/$path"
        if [ -n "${sum:-}" ]; then
            echo "$sum  $into/$(basename "$path")" | sha256sum -c --quiet -
        else
            dsc="$into/$(basename "$path")"
        fi
    done
    (cd "$into" && dpkg-source --no-check -x "$(basename "$dsc")" src >/dev/null)
}

toolchain="$ROOT/cmake/MinGW-w64.cmake"
cross_build() {
    local source="$1"; shift
    cmake -S "$source" -B "$source/build-mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev "$@" >/dev/null
    cmake --build "$source/build-mingw" -j "$JOBS" >/dev/null
    cmake --install "$source/build-mingw" >/dev/null
}

rm -rf "$prefix"
mkdir -p "$prefix"

echo "Cross-building libpng for Windows into $prefix"
fetch_source "$work/png" "${png_files[@]}"
cross_build "$work/png/src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON

echo "Cross-building libjpeg-turbo for Windows into $prefix"
fetch_source "$work/jpeg" "${jpeg_files[@]}"
# No SIMD: it needs an assembler this machine lacks, and the plug-in decodes no JPEGs at run time.
cross_build "$work/jpeg/src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
# JUCE's loader includes the library's internal header too, and wraps the library in a namespace
# of its own after windows.h has declared the global `boolean`: the library's typedef must be
# made there as well (the same type, so the two never conflict).
cp "$work/jpeg/src/jpegint.h" "$prefix/include/"
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: JUCE includes this inside its own namespace */|' "$prefix/include/jconfig.h"
grep -q "^#if 1 /\* always" "$prefix/include/jconfig.h"

printf '%s' "$pins" > "$stamp"
