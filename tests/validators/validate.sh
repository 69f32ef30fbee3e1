#!/usr/bin/env bash
# Runs one of the outside validators on a built bundle, each in a fresh empty home:
#   validate.sh steinberg|steinberg-extensive VST3_BUNDLE
#   validate.sh pluginval VST3_BUNDLE
#   validate.sh pluginval-lv2 LV2_BUNDLE
# Every test must pass but one: the plug-in's single program is deliberately unnamed, which
# Steinberg's validator reports as an error. Exits 77 (a skip, with the reason) where the
# validators are not beside the project.
set -euo pipefail
mode="$1"
bundle="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
validators="${TESSARAVINE_VALIDATORS:-$here/../../../shared/validators}"
if [ ! -d "$validators" ]; then
    echo "SKIPPED: no outside validators at $validators (they sit beside the project in CI); not run"
    exit 77
fi
validators="$(cd "$validators" && pwd)"

home="$(mktemp -d)"
log="$home/validator.log"
trap 'rm -rf "$home"' EXIT
run() { (cd "$home" && HOME="$home" "$@") >"$log" 2>&1; }

case "$mode" in
    steinberg | steinberg-extensive)
        flags=()
        [ "$mode" = steinberg-extensive ] && flags=(-e)
        status=0
        run "$validators/vst3-validator" "${flags[@]}" "$bundle" || status=$?
        result="$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$log" | tail -1 || true)"
        errors="$(grep -E '^ERROR' "$log" || true)"
        echo "$result"
        # The one failure allowed is the unnamed program, and nothing else may be in error.
        if [ -z "$result" ] || ! [[ "$result" =~ ,\ 1\ tests\ failed ]] \
            || [ "$errors" != "ERROR: Programlist 000->Program 000: has no name!!!" ]; then
            tail -60 "$log"
            echo "FAILED: Steinberg's validator (exit $status): ${errors:-no result}"
            exit 1
        fi
        ;;
    pluginval)
        run xvfb-run -a "$validators/pluginval" --strictness-level 10 --timeout-ms 600000 \
            --sample-rates 22050,44100,48000,96000,192000,1234567 --block-sizes 1,64,511,1024,4096 \
            --validate "$bundle" || { tail -80 "$log"; echo "FAILED: pluginval on the VST3"; exit 1; }
        grep -E 'SUCCESS|ALL TESTS PASSED' "$log" | tail -2
        ;;
    pluginval-lv2)
        # pluginval's LV2 host finds plug-ins by URI in ~/.lv2 only.
        mkdir -p "$home/.lv2"
        cp -a "$bundle" "$home/.lv2/"
        run xvfb-run -a "$validators/pluginval-lv2" --strictness-level 10 --timeout-ms 600000 \
            --validate https://vantolaudio.com/plugins/tessaravine \
            || { tail -80 "$log"; echo "FAILED: pluginval on the LV2"; exit 1; }
        grep -E 'SUCCESS|ALL TESTS PASSED' "$log" | tail -2
        ;;
    *)
        echo "usage: validate.sh steinberg|steinberg-extensive|pluginval|pluginval-lv2 BUNDLE" >&2
        exit 2
        ;;
esac
echo "passed: $mode"
