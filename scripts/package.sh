#!/usr/bin/env bash
# Builds the release packages for the version in CMakeLists.txt into dist/, from what the builds
# install (cmake --install, by component), then checks them:
#   Tessaravine-<version>-windows-x64-setup.exe   the Windows installer (NSIS)
#   Tessaravine-<version>-windows-x64.zip         the same files, for installing by hand
#   tessaravine_<version>_amd64.deb               the Debian package
#   Tessaravine-<version>-linux-x86_64.tar.gz     the Linux files with a per-user install script
#   SHA256SUMS
# Each states the commit it was built from. Idempotent; nothing half-written is left in dist/,
# also when interrupted. Usage: scripts/package.sh [--no-checks]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"

# Every date in the packages is the commit's, so the same commit packs to the same bytes.
export SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct)"

configure
cmake --build "$BUILD_DIR" --target Tessaravine_VST3 Tessaravine_LV2 tessaravine-render tessaravine-render-manual -j "$JOBS"
"$ROOT/scripts/build-windows.sh" Tessaravine_VST3 tessaravine-render
# The version and the commit, as the build has them.
source "$BUILD_DIR/identity.env"
version="$TESSARAVINE_VERSION"
commit="$TESSARAVINE_COMMIT"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
dist="$ROOT/dist"
mkdir -p "$dist"
packaging="$ROOT/packaging"

# fill TEMPLATE OUTPUT: the template with the version and the commit in it.
fill() {
    sed -e "s/@VERSION@/$version/g" -e "s/@COMMIT@/$commit/g" "$1" >"$2"
}
# publish FILE: moves a finished package into dist/ under its name, in one step.
publish() {
    mv -f "$1" "$dist/$(basename "$1")"
    echo "Packaged dist/$(basename "$1")"
}
strip_binary() {
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1"
}
same_dates() {
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- What every package holds ----------------------------------------------------------------------
licence="$work/LICENSE.txt"
cat "$packaging/LICENSE.txt" /usr/share/common-licenses/GPL-3 >"$licence"
fill "$packaging/README.txt" "$work/README.txt"

# --- Windows ---------------------------------------------------------------------------------------
windows="$work/windows"
mkdir -p "$windows"
# What each build installs, by component, laid out under a prefix of its own.
install_components() {
    local build="$1" prefix="$2" component
    shift 2
    for component in "$@"; do
        cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
    done
}
install_components "$WINDOWS_BUILD_DIR" "$work/windows-install" VST3 RenderTool
install_components "$BUILD_DIR" "$work/linux-install" VST3 LV2 RenderTool Manual
cp -R "$work/windows-install/lib/vst3/Tessaravine.vst3" "$windows/"
cp "$work/windows-install/bin/tessaravine-render.exe" "$windows/"
for text in README.txt LICENSE.txt; do
    sed 's/$/\r/' "$work/$text" >"$windows/$text" # Windows' line ends
done
same_dates "$windows"

setup="$work/out/Tessaravine-$version-windows-x64-setup.exe"
mkdir -p "$work/out"
makensis -V2 -WX -NOCD -DVERSION="$version" -DCOMMIT="$commit" -DSTAGE="$windows" -DOUTFILE="$setup" \
    "$packaging/windows/Tessaravine.nsi"
zip_file="$work/out/Tessaravine-$version-windows-x64.zip"
(cd "$windows" && zip -q -X -r "$zip_file" Tessaravine.vst3 tessaravine-render.exe README.txt LICENSE.txt)

# --- Linux: the files both Linux packages hold -----------------------------------------------------
linux="$work/linux"
mkdir -p "$linux"
cp -R "$work/linux-install/lib/vst3/Tessaravine.vst3" "$work/linux-install/lib/lv2/Tessaravine.lv2" "$linux/"
install -m 0755 "$work/linux-install/bin/tessaravine-render" "$linux/tessaravine-render"
for binary in "$linux/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so" "$linux/Tessaravine.lv2/Tessaravine.so" \
    "$linux/tessaravine-render"; do
    strip_binary "$binary"
done
chmod 0644 "$linux"/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so "$linux"/Tessaravine.lv2/*
# The manual is the tool's own --help, set as a manual page by the build: the two cannot drift apart.
manual="$work/linux-install/share/man/man1/tessaravine-render.1"

# --- The Debian package ----------------------------------------------------------------------------
root="$work/deb"
install -d -m 0755 "$root/DEBIAN" "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" \
    "$root/usr/share/man/man1" "$root/usr/share/doc/tessaravine"
cp -R "$linux/Tessaravine.vst3" "$root/usr/lib/vst3/"
cp -R "$linux/Tessaravine.lv2" "$root/usr/lib/lv2/"
cp -p "$linux/tessaravine-render" "$root/usr/bin/"
gzip -9n <"$manual" >"$root/usr/share/man/man1/tessaravine-render.1.gz"
install -m 0644 "$packaging/debian/copyright" "$root/usr/share/doc/tessaravine/copyright"
changelog_date="$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
fill "$packaging/debian/changelog.in" "$work/changelog"
sed -i "s/@DATE@/$changelog_date/" "$work/changelog"
gzip -9n <"$work/changelog" >"$root/usr/share/doc/tessaravine/changelog.gz"
find "$root/usr" -type d -exec chmod 0755 {} +
find "$root/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/tessaravine-render"

# Dependencies from what the binaries link, as Debian's own packages compute them.
mkdir -p "$work/shlibs/debian"
printf 'Source: tessaravine\n\nPackage: tessaravine\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$root/usr/bin/tessaravine-render" \
    -e"$root/usr/lib/vst3/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so" \
    -e"$root/usr/lib/lv2/Tessaravine.lv2/Tessaravine.so" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Ubuntu has no libjpeg62-turbo; its libjpeg62 is the same library ABI (libjpeg.so.62).
depends="$(sed 's/\(libjpeg62-turbo ([^)]*)\)/\1 | libjpeg62/' <<<"$depends")"
installed_size="$(du -sk --apparent-size "$root/usr" | cut -f1)"
fill "$packaging/debian/control.in" "$root/DEBIAN/control"
sed -i -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
same_dates "$root"
deb="$work/out/tessaravine_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null

# --- The Linux archive -----------------------------------------------------------------------------
folder="Tessaravine-$version-linux-x86_64"
archive="$work/archive/$folder"
mkdir -p "$archive"
cp -R "$linux"/. "$archive/"
install -m 0644 "$manual" "$work/README.txt" "$licence" "$archive/"
install -m 0755 "$packaging/linux/install.sh" "$packaging/linux/uninstall.sh" "$archive/"
same_dates "$archive"
tarball="$work/out/$folder.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -C "$work/archive" -cf - "$folder" \
    | gzip -9n >"$tarball"

# --- Into dist/, with their sums -------------------------------------------------------------------
(cd "$work/out" && sha256sum "$(basename "$setup")" "$(basename "$zip_file")" "$(basename "$deb")" "$(basename "$tarball")" \
    >SHA256SUMS)
for package in "$setup" "$zip_file" "$deb" "$tarball" "$work/out/SHA256SUMS"; do
    publish "$package"
done

if [ "${1:-}" != "--no-checks" ]; then
    "$ROOT/scripts/build-windows.sh" tessaravine_windows_tests >/dev/null
    hosted_tests="$BUILD_DIR/tests/tessaravine_hosted_tests" # built where the tests are
    [ -x "$hosted_tests" ] || hosted_tests=""
    "$ROOT/scripts/with-display.sh" "$ROOT/tests/packaging/check-packages.sh" "$dist" "$version" "$commit" \
        "$WINDOWS_BUILD_DIR/tests/windows/tessaravine_windows_tests.exe" $hosted_tests
fi
