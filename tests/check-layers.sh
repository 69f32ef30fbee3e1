#!/bin/sh
# The layers include downwards only: the renderer knows nothing of the plug-in, its window or the
# host; the plug-in's core nothing of the window; nothing of the product includes the tools or the
# tests. A header included upwards would compile (the project root is on every include path), so
# this test is what keeps the layers apart.
# Usage: check-layers.sh SOURCE_ROOT
set -eu
cd "$1"
status=0
check() {
    layer="$1"; shift
    for pattern in "$@"; do
        found="$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$pattern" "$layer"/*.h "$layer"/*.cpp 2>/dev/null || true)"
        if [ -n "$found" ]; then
            echo "FAIL: $layer/ includes what lies above it:"; echo "$found" | sed 's/^/    /'
            status=1
        fi
    done
}
check renderer 'plugin/' 'editor/' 'tools/' 'tests/' '\.\./' 'juce_gui_' 'juce_audio_processors/' 'juce_audio_plugin_client/'
check plugin 'editor/' 'tools/' 'tests/' '\.\./'
check editor 'tools/' 'tests/' '\.\./'
check lv2 'tools/' 'tests/' '\.\./'
[ "$status" -eq 0 ] && echo "OK: renderer < plugin < editor < lv2"
exit "$status"
