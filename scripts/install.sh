#!/usr/bin/env bash
# Sets the machine up, builds Tessaravine.vst3 and, for Linux's LV2 hosts, Tessaravine.lv2 in
# Release, installs both for this user, renders the demo files (a generated source in front, at the
# side, behind and orbiting) into demo/, and cross-builds the Windows x64 bundle into
# dist/windows-x64/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

staging_folders=()
trap 'rm -rf "${staging_folders[@]}"' EXIT

# Copies a bundle beside the old one first, then swaps, so a host never sees half a plug-in.
place_bundle() {
    local bundle="$1" target_dir="$2" staging name
    name="$(basename "$bundle")"
    mkdir -p "$target_dir"
    staging="$(mktemp -d "$target_dir/.Tessaravine.XXXXXX")"
    staging_folders+=("$staging")
    cp -R "$bundle" "$staging/"
    rm -rf "${target_dir:?}/$name"
    mv "$staging/$name" "$target_dir/$name"
}

# What a build installs (cmake --install, by component), laid out under a scratch prefix first.
installed() {
    local build="$1" component="$2" prefix
    prefix="$(mktemp -d)"
    staging_folders+=("$prefix")
    cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
    INSTALLED="$prefix"
}

"$ROOT/scripts/setup.sh"
configure
cmake --build "$BUILD_DIR" --target Tessaravine_VST3 Tessaravine_LV2 tessaravine-render -j "$JOBS"

target_dir="${VST3_DIR:-$HOME/.vst3}"
installed "$BUILD_DIR" VST3
place_bundle "$INSTALLED/lib/vst3/Tessaravine.vst3" "$target_dir"
echo "Installed $target_dir/Tessaravine.vst3"

lv2_dir="${LV2_DIR:-$HOME/.lv2}"
installed "$BUILD_DIR" LV2
place_bundle "$INSTALLED/lib/lv2/Tessaravine.lv2" "$lv2_dir"
echo "Installed $lv2_dir/Tessaravine.lv2"

"$BUILD_DIR/tessaravine-render" --demo "$ROOT/demo"

# The users' platform: the same plug-in for 64-bit Windows hosts.
"$ROOT/scripts/build-windows.sh"
windows_dist="$ROOT/dist/windows-x64"
installed "$WINDOWS_BUILD_DIR" VST3
place_bundle "$INSTALLED/lib/vst3/Tessaravine.vst3" "$windows_dist"
echo "Windows bundle: $windows_dist/Tessaravine.vst3 (copy it to C:\\Program Files\\Common Files\\VST3)"
