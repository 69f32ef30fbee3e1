#!/bin/sh
# Installs Tessaravine for this user: the VST3 into ~/.vst3, the LV2 into ~/.lv2, tessaravine-render
# into ~/.local/bin and its manual into ~/.local/share/man/man1. An installed older version is
# replaced: each bundle is copied beside the old one first, then swapped, so a host scanning
# meanwhile never sees half a plug-in. ./uninstall.sh removes what this put there.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
: "${HOME:?HOME is not set}"

staging=""
trap 'if [ -n "$staging" ]; then rm -rf "$staging"; fi' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# place SOURCE FOLDER: copies SOURCE into FOLDER under its own name, replacing what was there.
place() {
    name="$(basename "$1")"
    mkdir -p "$2"
    staging="$(mktemp -d "$2/.tessaravine-install.XXXXXX")"
    cp -R "$1" "$staging/$name"
    rm -rf "${2:?}/$name"
    mv "$staging/$name" "$2/$name"
    rmdir "$staging"
    staging=""
    echo "Installed $2/$name"
}

place "$here/Tessaravine.vst3" "$HOME/.vst3"
place "$here/Tessaravine.lv2" "$HOME/.lv2"
place "$here/tessaravine-render" "$HOME/.local/bin"
place "$here/tessaravine-render.1" "$HOME/.local/share/man/man1"

case ":${PATH:-}:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "Add $HOME/.local/bin to your PATH to run tessaravine-render by name." ;;
esac
echo "Rescan plug-ins in your host to find Tessaravine."
