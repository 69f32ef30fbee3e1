#!/bin/sh
# Installs Tessaravine for this user: the VST3 into ~/.vst3, the LV2 into ~/.lv2, tessaravine-render
# into ~/.local/bin and its manual into ~/.local/share/man/man1. An installed older version is
# replaced: each is copied beside the old one first, then the two are swapped by renaming, so a
# host scanning meanwhile never sees half a plug-in, and a copy that fails (a full disk, an old
# bundle this user may not change) leaves the old one whole. Two runs at once take turns.
# ./uninstall.sh removes what this put there.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
: "${HOME:?HOME is not set}"

# One run at a time for this user: the lock is held on the home folder itself, so it leaves no
# file behind, and is let go when this script ends however it ends.
if command -v flock >/dev/null 2>&1; then
    exec 9<"$HOME"
    flock 9
fi

staging=""
destination=""
# Interrupted or failed half-way: whatever was moved aside goes back where it was.
restore() {
    if [ -n "$staging" ]; then
        if [ -e "$staging/old" ] && [ ! -e "$destination" ]; then
            mv "$staging/old" "$destination" || true
        fi
        chmod -R u+w "$staging" 2>/dev/null || true
        rm -rf "$staging" 2>/dev/null || true
    fi
}
trap restore EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# place SOURCE FOLDER: copies SOURCE into FOLDER under its own name, replacing what was there.
place() {
    name="$(basename "$1")"
    destination="$2/$name"
    mkdir -p "$2"
    staging="$(mktemp -d "$2/.tessaravine-install.XXXXXX")"
    cp -R "$1" "$staging/$name"
    if [ -e "$destination" ] || [ -L "$destination" ]; then
        mv "$destination" "$staging/old"
    fi
    mv "$staging/$name" "$destination"
    # The old copy goes; folders in it that this user may not write to are made writable first
    # (they are the user's own). Should it still not go, it is only the old copy: say so.
    chmod -R u+w "$staging" 2>/dev/null || true
    if ! rm -rf "$staging"; then
        echo "Could not remove the old copy in $staging: remove it by hand." >&2
    fi
    staging=""
    echo "Installed $destination"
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
