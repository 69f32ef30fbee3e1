#!/bin/sh
# The layers include downwards only: the renderer knows nothing of the plug-in, its window or the
# host; the engine nothing but the renderer (no service, no window); the services nothing of the
# window or the formats, and no service another service's innards (they meet in PluginServices);
# the editor nothing of the formats; nothing of the product includes the tools or the tests. A
# header included upwards would compile (the project root is on every include path), so this test
# is what keeps the layers apart; the tests of each layer are held to the same order.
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
above_product='tools/ tests/ bench/ harness/ \.\./'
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

# The tests of each layer hold to the same order: what a test includes of the product, directly or
# through the tests' support headers, lies in its layer or below. (Each layer's test program links
# that layer alone, so a call upwards would not link either; this keeps out what a header alone
# would bring.)
includes_of() {
    for file in "$@"; do
        grep -hE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/.*"([^"]+)".*/\1/' |
            while read -r included; do
                case "$included" in
                    support/*) if [ -f "tests/$included" ]; then includes_of "tests/$included"; fi ;;
                    *) echo "$included" ;;
                esac
            done
    done
}
check_tests() {
    layer="$1"; shift
    for file in $(find "tests/$layer" -name '*.cpp' -o -name '*.h' | sort); do
        reached="$(includes_of "$file" | sort -u)"
        for pattern in "$@"; do
            found="$(echo "$reached" | grep -E "^$pattern" || true)"
            if [ -n "$found" ]; then
                echo "FAIL: $file reaches above the $layer layer:"; echo "$found" | sed 's/^/    /'
                status=1
            fi
        done
    done
}
check_tests renderer engine/ services/ editor/ formats/ tools/
check_tests engine services/ editor/ formats/ tools/
check_tests services editor/ formats/ tools/
check_tests editor formats/ tools/
check_tests formats tools/

[ "$status" -eq 0 ] && echo "OK: renderer < engine < services < editor < formats (vst3 | lv2), and their tests likewise"
exit "$status"
