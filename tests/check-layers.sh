#!/bin/sh
# The layers include downwards only: the renderer knows nothing of the plug-in, its window or the
# host; the engine nothing but the renderer (no service, no window); the services nothing of the
# window or the formats, and no service another service's innards (they meet in PluginServices);
# the editor nothing of the formats; nothing of the product includes the tools or the tests. A
# header included upwards would compile (the project root is on every include path), so this test
# is what keeps the layers apart.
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
above_product='tools/ tests/ bench/ \.\./'
# shellcheck disable=SC2086
check renderer engine/ services/ editor/ formats/ $above_product 'juce_gui_' 'juce_audio_processors/' 'juce_audio_plugin_client/'
# shellcheck disable=SC2086
check engine services/ editor/ formats/ $above_product 'juce_gui_' 'juce_audio_plugin_client/'
for service in files presets headtracking scene update; do
    others=""
    for other in presets headtracking scene update; do
        [ "$other" = "$service" ] || others="$others services/$other/"
    done
    # shellcheck disable=SC2086
    check "services/$service" editor/ formats/ services/PluginServices $others $above_product
done
# shellcheck disable=SC2086
check services editor/ formats/ $above_product
# shellcheck disable=SC2086
check editor formats/ $above_product
# shellcheck disable=SC2086
check formats $above_product
# shellcheck disable=SC2086
check formats/vst3 formats/lv2/ $above_product
# shellcheck disable=SC2086
check formats/lv2 formats/vst3/ $above_product
[ "$status" -eq 0 ] && echo "OK: renderer < engine < services < editor < formats (vst3 | lv2)"
exit "$status"
