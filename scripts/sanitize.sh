#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers, each in its own build folder:
#   address,undefined  every test
#   thread             the tests that use threads (update check, windows while audio runs,
#                      state calls during processing, the head tracker's receiver, the scene,
#                      the retried writes of the user's files, the VST3's windows and automation,
#                      the render tool's scenes on several threads)
# Usage: scripts/sanitize.sh [address|thread|all]   (default all)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/setup.sh"

which="${1:-all}"
status=0

run_suite() {
    local sanitizers="$1" folder="$2" filter="$3"
    cmake -S "$ROOT" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARAVINE_SANITIZE="$sanitizers"
    cmake --build "$folder" -j "$JOBS"
    (cd "$folder" && "$ROOT/scripts/with-display.sh" ctest --output-on-failure --timeout 600 -j "$JOBS" \
        ${filter:+-R "$filter"}) || status=1
}

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

if [ "$which" = all ] || [ "$which" = address ]; then
    run_suite "address,undefined" "$ROOT/build-asan" ""
fi
if [ "$which" = all ] || [ "$which" = thread ]; then
    run_suite "thread" "$ROOT/build-tsan" "UpdateCheck|HostWindow|ModuleUnload|Stress|Preset|HeadTracking|Scene|UserFiles|LivePace|SavesWhileTheAudioThreadRuns|Vst3Window|Vst3Adapter|RenderTool"
fi
exit $status
