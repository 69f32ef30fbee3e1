#!/usr/bin/env bash
# Sets the machine up, builds everything and runs every test (under a virtual display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
configure -DTESSARAVINE_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

cd "$BUILD_DIR"
# A test that hangs fails after five minutes instead of holding the run.
"$ROOT/scripts/with-display.sh" ctest --output-on-failure --timeout 300 -j "$JOBS"
