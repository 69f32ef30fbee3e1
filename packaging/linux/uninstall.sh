#!/bin/sh
# Removes what install.sh put into this user's folders, and the folders it made for them where
# nothing else is left in them. Presets, head-tracking settings and the shared scene in
# ~/.config/Vantol Audio/Tessaravine are the user's, and stay.
set -eu
: "${HOME:?HOME is not set}"

# Not while an install runs for this user (it takes the same lock).
if command -v flock >/dev/null 2>&1; then
    exec 9<"$HOME"
    flock 9
fi

for installed in "$HOME/.vst3/Tessaravine.vst3" "$HOME/.lv2/Tessaravine.lv2" "$HOME/.local/bin/tessaravine-render" \
    "$HOME/.local/share/man/man1/tessaravine-render.1"; do
    if [ -e "$installed" ] || [ -L "$installed" ]; then
        chmod -R u+w "$installed" 2>/dev/null || true
        rm -rf "$installed"
        echo "Removed $installed"
    fi
done

# Only empty folders go, deepest first: rmdir leaves any that holds something else.
for folder in "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin" "$HOME/.local/share/man/man1" "$HOME/.local/share/man" \
    "$HOME/.local/share" "$HOME/.local"; do
    rmdir "$folder" 2>/dev/null || true
done
