#!/usr/bin/env bash
# Checks the release packages as users get them: the Windows installer run under Wine in a fresh
# prefix (install, reinstall, a newer version over it, uninstall), the Debian package's contents,
# lintian, and its files unpacked into a scratch root where LV2's tools and a VST3 host find them,
# and the Linux archive's install and uninstall in a scratch home.
# Usage: check-packages.sh DIST VERSION COMMIT WINDOWS_TESTS_EXE [LINUX_HOSTED_TESTS]
set -euo pipefail
dist="$1" version="$2" commit="$3" windows_tests="$4" linux_hosted_tests="${5:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
uri="https://vantolaudio.com/plugins/tessaravine"

setup="$dist/Tessaravine-$version-windows-x64-setup.exe"
zip_file="$dist/Tessaravine-$version-windows-x64.zip"
deb="$dist/tessaravine_${version}_amd64.deb"
tarball="$dist/Tessaravine-$version-linux-x86_64.tar.gz"

work="$(mktemp -d)"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {
    local name="$1" status; shift
    # Run outside any condition, where a failing command stops the check (set -e is off in one).
    set +e
    (set -e; "$@") >"$work/$name.log" 2>&1
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        sed 's/^/    /' "$work/$name.log"
        failed=$((failed + 1))
    fi
}
fail() { echo "$*"; return 1; }
# What a folder holds, one "mode path" line per entry, for comparing a home before and after.
listing() { (cd "$1" && find . -printf '%M %p\n' | LC_ALL=C sort); }

sums() {
    (cd "$dist" && sha256sum -c SHA256SUMS)
    [ "$(wc -l <"$dist/SHA256SUMS")" -eq 4 ] || fail "SHA256SUMS does not list the four packages"
}

deb_contents() {
    diff -u "$here/deb-contents.txt" <(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
    local control
    control="$(dpkg-deb -f "$deb")"
    echo "$control"
    grep -qx "Version: $version" <<<"$control" || fail "not version $version"
    grep -qE '^Depends: .*libc6 \(>= [0-9.]+\)' <<<"$control" || fail "Depends does not hold what dpkg-shlibdeps finds"
    grep -q "libstdc++6" <<<"$control" || fail "Depends lacks the C++ runtime"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tessaravine/changelog.gz | gunzip | grep -q "built from commit $commit" \
        || fail "the changelog does not name commit $commit"
}

# Errors and warnings fail. Two informational tags remain, both about how the whole project is
# compiled rather than packaged: hardening-no-bindnow (the modules resolve symbols lazily, as hosts
# load many plug-ins and most of JUCE's are never called) and hardening-no-fortify-functions
# (the build does not set _FORTIFY_SOURCE).
deb_lintian() {
    lintian --fail-on error,warning --display-info "$deb"
}

deb_installed() {
    local root="$work/deb-root"
    dpkg -x "$deb" "$root"
    local bundle="$root/usr/lib/lv2/Tessaravine.lv2"
    lv2_validate "$bundle/manifest.ttl" "$bundle/Tessaravine.ttl"
    LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -qx "$uri" || fail "lv2ls does not find $uri"
    "$root/usr/bin/tessaravine-render" --version | grep -qx "tessaravine-render $version (commit $commit)" \
        || fail "tessaravine-render --version does not name $version and $commit"
    man -l "$root/usr/share/man/man1/tessaravine-render.1.gz" >/dev/null
    if [ -n "$linux_hosted_tests" ]; then
        # The packaged (stripped) module through a VST3 host, and Ardour's scanner, as built.
        TESSARAVINE_VST3="$root/usr/lib/vst3/Tessaravine.vst3" "$linux_hosted_tests" \
            --gtest_filter='Vst3Compatibility.AHostReadsTheSameIdentityAsProjectsWereSavedWith:Vst3Compatibility.ArdoursScannerListsItAsBefore'
    fi
}

archive_install() {
    local home="$work/home" unpacked="$work/archive"
    mkdir -p "$home/.config/other" "$home/.local/share/keep" "$unpacked"
    echo "kept" >"$home/.local/share/keep/file"
    local before
    before="$(listing "$home")"
    tar -xzf "$tarball" -C "$unpacked"
    local folder="$unpacked/Tessaravine-$version-linux-x86_64"

    HOME="$home" "$folder/install.sh"
    HOME="$home" "$folder/install.sh" # again: an installed copy is replaced
    [ -f "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so" ] || fail "no VST3 in ~/.vst3"
    LV2_PATH="$home/.lv2" lv2ls | grep -qx "$uri" || fail "lv2ls does not find it in ~/.lv2"
    "$home/.local/bin/tessaravine-render" --version | grep -qx "tessaravine-render $version (commit $commit)"
    [ -z "$(find "$home" -name '.tessaravine-install.*')" ] || fail "install left a staging folder"

    # Two runs at once take turns: one bundle each, never one inside the other.
    for run in 1 2 3 4 5; do
        HOME="$home" "$folder/install.sh" >/dev/null &
        HOME="$home" "$folder/install.sh" >/dev/null &
        wait
        [ ! -e "$home/.vst3/Tessaravine.vst3/Tessaravine.vst3" ] || fail "two installs at once nested a bundle"
        [ ! -e "$home/.lv2/Tessaravine.lv2/Tessaravine.lv2" ] || fail "two installs at once nested a bundle"
    done
    [ -z "$(find "$home" -name '.tessaravine-install.*')" ] || fail "installs at once left a staging folder"

    # The user's own files stay.
    local presets="$home/.config/Vantol Audio/Tessaravine"
    mkdir -p "$presets"
    echo '<TessaravinePresets/>' >"$presets/UserPresets.xml"
    HOME="$home" "$folder/uninstall.sh"
    [ -f "$presets/UserPresets.xml" ] || fail "uninstall removed the presets"
    rm -rf "$home/.config/Vantol Audio"
    diff -u <(echo "$before") <(listing "$home") || fail "the home is not as it was"
}

# An ordinary user installing over an old bundle that holds a folder they may not write to: the new
# bundle replaces it whole, and an install that cannot finish leaves the old one whole.
archive_install_as_user() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: acting as another user needs root"
        return 0
    fi
    local home="$work/user-home" unpacked="$work/user-archive" user=nobody
    chmod a+x "$work"
    mkdir -p "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/locked" "$unpacked"
    echo old >"$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so"
    echo old >"$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/locked/file"
    chmod a-w "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/locked"
    tar -xzf "$tarball" -C "$unpacked"
    chown -R "$user" "$home"
    chmod -R a+rX "$unpacked"
    local folder="$unpacked/Tessaravine-$version-linux-x86_64"
    as_user() { setpriv --reuid="$user" --regid=nogroup --clear-groups env HOME="$home" "$@"; }

    as_user "$folder/install.sh" >/dev/null || fail "install over a read-only old bundle failed"
    cmp -s "$folder/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so"         "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so" || fail "the new bundle is not in place"
    [ ! -e "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/locked" ] || fail "the old bundle's folder is left in the new"

    # ~/.vst3 made read-only: the install fails, and the installed bundle stays whole.
    chmod a-w "$home/.vst3"
    if as_user "$folder/install.sh" >/dev/null 2>&1; then fail "an install that cannot write said it had"; fi
    chmod u+w "$home/.vst3"
    [ -f "$home/.vst3/Tessaravine.vst3/Contents/x86_64-linux/Tessaravine.so" ] || fail "a failed install broke the bundle"
    as_user "$folder/uninstall.sh" >/dev/null
    [ ! -e "$home/.vst3" ] || fail "uninstall left ~/.vst3"
}

zip_contents() {
    diff -u "$here/zip-contents.txt" <(unzip -Z1 "$zip_file" | LC_ALL=C sort)
}

# --- The Windows installer, under Wine -------------------------------------------------------------
wine_path() { winepath -u "$1" 2>/dev/null; }
run_wine() { wine "$@"; wineserver --wait; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaravine'

windows_installer() {
    wineboot --init
    wineserver --wait
    local common program appdata
    common="$(wine_path 'C:\Program Files\Common Files\VST3')"
    program="$(wine_path 'C:\Program Files\Tessaravine')"
    appdata="$(wine_path "$(wine cmd /c echo %APPDATA% | tr -d '\r')")"

    run_wine "$setup" /S
    [ -f "$common/Tessaravine.vst3/Contents/x86_64-win/Tessaravine.vst3" ] || fail "no bundle in the common VST3 folder"
    for file in tessaravine-render.exe README.txt LICENSE.txt Uninstall.exe; do
        [ -f "$program/$file" ] || fail "no $file in Program Files"
    done
    local key
    key="$(wine reg query "$uninstall_key" | tr -d '\r')"
    echo "$key"
    for value in "DisplayName.*Tessaravine" "DisplayVersion.*$version" "Publisher.*Vantol Audio" "DisplayIcon.*Uninstall.exe" \
        "UninstallString.*Uninstall.exe" "QuietUninstallString.*/S" "EstimatedSize.*0x" "Comments.*commit ${commit//+/\\+}"; do
        grep -qE "$value" <<<"$key" || fail "the uninstall key lacks $value"
    done

    wine "$program/tessaravine-render.exe" --version | tr -d '\r' | grep -qxF "tessaravine-render $version (commit $commit)" \
        || fail "the installed tessaravine-render does not name $version and $commit"

    # The installed bundle is the one hosts see.
    TESSARAVINE_VST3='C:\Program Files\Common Files\VST3\Tessaravine.vst3' \
        wine "$windows_tests" --gtest_filter=Vst3Compatibility.AHostReadsTheSameIdentityAsProjectsWereSavedWith
    wineserver --wait

    # The same version again, then a newer one over it: each replaces what was there.
    touch "$common/Tessaravine.vst3/Contents/stale-file"
    run_wine "$setup" /S
    [ ! -e "$common/Tessaravine.vst3/Contents/stale-file" ] || fail "a reinstall kept a file of the old bundle"
    local newer="$work/newer-setup.exe" stage="$work/newer-stage"
    mkdir -p "$stage"
    (cd "$stage" && unzip -q "$zip_file")
    makensis -V1 -WX -NOCD -DVERSION=9.9.9 -DCOMMIT="$commit" -DSTAGE="$stage" -DOUTFILE="$newer" \
        "$here/../../packaging/windows/Tessaravine.nsi"
    run_wine "$newer" /S
    wine reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -q "9.9.9" || fail "the newer version is not registered"
    [ "$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep -c 'Tessaravine')" -eq 1 ] \
        || fail "more than one uninstall entry"

    # Installed to a folder of the user's choosing, a plain reinstall goes there again, and the
    # uninstaller leaves nothing in either folder.
    local chosen
    chosen="$(wine_path 'C:\AudioTools\Tessaravine')"
    run_wine "$setup" /S '/D=C:\AudioTools\Tessaravine'
    [ -f "$chosen/tessaravine-render.exe" ] || fail "no tessaravine-render.exe in the chosen folder"
    [ ! -e "$program" ] || fail "an install to a chosen folder left the default one"
    run_wine "$setup" /S
    [ -f "$chosen/Uninstall.exe" ] || fail "a reinstall did not go to the chosen folder"
    [ ! -e "$program" ] || fail "a reinstall went to the default folder instead of the chosen one"
    run_wine "$chosen/Uninstall.exe" /S
    sleep 1
    wineserver --wait
    [ ! -e "$chosen" ] || { ls -la "$chosen"; fail "the uninstaller left the chosen folder"; }
    [ ! -e "$program" ] || fail "Program Files holds Tessaravine after the uninstall"
    run_wine "$setup" /S
    [ -f "$program/Uninstall.exe" ] || fail "an install after the uninstall is not in the default folder"

    # A silent uninstall removes what was installed and leaves the user's files.
    local own="$appdata/Vantol Audio/Tessaravine"
    mkdir -p "$own"
    echo '<TessaravinePresets/>' >"$own/UserPresets.xml"
    echo '{}' >"$own/HeadTracking.json"
    run_wine "$program/Uninstall.exe" /S
    sleep 1
    wineserver --wait
    [ ! -e "$common/Tessaravine.vst3" ] || fail "the bundle is still installed"
    [ ! -e "$program" ] || { ls -la "$program"; fail "Program Files still holds Tessaravine"; }
    if wine reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
    [ -f "$own/UserPresets.xml" ] && [ -f "$own/HeadTracking.json" ] || fail "the uninstaller removed the user's files"
}

check sums sums
check deb-contents deb_contents
check deb-lintian deb_lintian
check deb-installed deb_installed
check archive-install archive_install
check archive-install-as-user archive_install_as_user
check zip-contents zip_contents
check windows-installer windows_installer

echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
