#!/usr/bin/env bash
# Rewrites the sound lock (tests/renderer/sound-lock.txt) from the renderer as it is now. Run it
# only when a change is meant to change the sound, and say why in the commit that carries it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure -DTESSARAVINE_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD_DIR" --target tessaravine_renderer_tests -j "$JOBS"
TESSARAVINE_UPDATE_SOUND_LOCK=1 "$BUILD_DIR/tests/tessaravine_renderer_tests" --gtest_filter='SoundLock.*'
git -C "$ROOT" diff --stat -- tests/renderer/sound-lock.txt
