#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on) and
# runs each for a bounded time from the committed starting corpus. New inputs go to a scratch copy;
# a crash leaves its input in build-fuzz/ and fails the run.
# Usage: scripts/fuzz.sh [seconds per target]   (default 20; run longer by hand, e.g. 3600)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/setup.sh"

seconds="${1:-20}"
folder="$ROOT/build-fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTESSARAVINE_FUZZ=ON -DTESSARAVINE_BUILD_TESTS=OFF
cmake --build "$folder" --target FuzzSavedState FuzzPresetFile FuzzProductFeed FuzzHeadTracker FuzzSceneFile FuzzSceneRequests FuzzVst3State FuzzRenderScene FuzzAdmFile \
    -j "$JOBS"

# Each target links the part it fuzzes, not the receiver or the scene besides.
status=0
for target in FuzzSavedState FuzzPresetFile FuzzProductFeed FuzzHeadTracker FuzzVst3State FuzzRenderScene FuzzAdmFile; do
    sh "$ROOT/tests/check-links.sh" "$folder/fuzz/$target" HeadTracker SceneRegistry SharedScene || status=1
done
for target in FuzzSceneFile FuzzSceneRequests; do
    sh "$ROOT/tests/check-links.sh" "$folder/fuzz/$target" HeadTracker || status=1
done
# The feed, the scene's files and the user files link no sound: not the renderer, not the engine.
for target in FuzzProductFeed FuzzSceneFile FuzzSceneRequests; do
    sh "$ROOT/tests/check-links.sh" "$folder/fuzz/$target" BinauralRenderer TessaravineAudioProcessor || status=1
done

for pair in "FuzzSavedState:state" "FuzzPresetFile:preset" "FuzzProductFeed:feed" "FuzzHeadTracker:osc" \
    "FuzzSceneFile:scene" "FuzzSceneRequests:scene-requests" "FuzzVst3State:vst3-state" \
    "FuzzRenderScene:render-scene" "FuzzAdmFile:adm"; do
    target="${pair%%:*}"; corpus="${pair##*:}"
    work="$folder/corpus-$corpus"
    mkdir -p "$work"
    cp -n "$ROOT/fuzz/corpus/$corpus/"* "$work/" 2>/dev/null || true
    echo "== $target, $seconds s"
    (cd "$folder" && ASAN_OPTIONS=detect_leaks=0 "./fuzz/$target" -max_total_time="$seconds" -max_len=65536 \
        -timeout=10 -rss_limit_mb=2048 "$work") || status=1
done
exit $status
