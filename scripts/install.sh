#!/usr/bin/env bash
# Sets the machine up, builds Tessaravine.vst3 in Release, installs it for this user, renders
# the demo files (a generated source in front, at the side, behind and orbiting) into demo/, and
# cross-builds the Windows x64 bundle into dist/windows-x64/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
configure
cmake --build "$BUILD_DIR" --target Tessaravine_VST3 tessaravine-render -j "$JOBS"

bundle="$BUILD_DIR/Tessaravine_artefacts/Release/VST3/Tessaravine.vst3"
target_dir="${VST3_DIR:-$HOME/.vst3}"
mkdir -p "$target_dir"

# Copy beside the old bundle first, then swap, so a host never sees half a plug-in.
staging="$(mktemp -d "$target_dir/.Tessaravine.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
cp -R "$bundle" "$staging/"
rm -rf "$target_dir/Tessaravine.vst3"
mv "$staging/Tessaravine.vst3" "$target_dir/Tessaravine.vst3"
echo "Installed $target_dir/Tessaravine.vst3"

"$BUILD_DIR/tessaravine-render" --demo "$ROOT/demo"

# The users' platform: the same plug-in for 64-bit Windows hosts.
"$ROOT/scripts/build-windows.sh"
windows_dist="$ROOT/dist/windows-x64"
mkdir -p "$windows_dist"
staging_windows="$(mktemp -d "$windows_dist/.Tessaravine.XXXXXX")"
trap 'rm -rf "$staging" "$staging_windows"' EXIT
cp -R "$WINDOWS_BUILD_DIR/Tessaravine_artefacts/Release/VST3/Tessaravine.vst3" "$staging_windows/"
rm -rf "$windows_dist/Tessaravine.vst3"
mv "$staging_windows/Tessaravine.vst3" "$windows_dist/Tessaravine.vst3"
echo "Windows bundle: $windows_dist/Tessaravine.vst3 (copy it to C:\\Program Files\\Common Files\\VST3)"
