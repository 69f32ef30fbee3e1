#!/usr/bin/env bash
# Cross-builds the Windows x64 Tessaravine.vst3 (and, given target names, other Windows targets)
# from the same sources, after installing the cross toolchain and its libraries.
# Usage: scripts/build-windows.sh [target...]   (default: the plug-in bundle)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup-windows.sh"
cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MinGW-w64.cmake" \
    -DTESSARAVINE_WINDOWS_DEPS="$WINDOWS_DEPS" \
    -DTESSARAVINE_LINUX_RENDER_TOOL="$BUILD_DIR/tessaravine-render" >/dev/null

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(Tessaravine_VST3)
cmake --build "$WINDOWS_BUILD_DIR" --target "${targets[@]}" -j "$JOBS"
echo "Windows bundle: $WINDOWS_BUILD_DIR/Tessaravine_artefacts/Release/VST3/Tessaravine.vst3"
