#!/usr/bin/env bash
# Sets the machine up, builds everything for Linux and Windows, and runs every test: the Linux
# ones natively, the Windows ones under Wine, all under a virtual display; then builds the release
# packages and checks them as users install them, and a short fuzz run.
# The sanitizer suites (scripts/sanitize.sh) build JUCE twice more, instrumented, which would take
# a clean run past an hour on two cores: they run by hand before work is resolved.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
configure -DTESSARAVINE_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

# A test that hangs fails after five minutes instead of holding the run.
(cd "$BUILD_DIR" && "$ROOT/scripts/with-display.sh" ctest --output-on-failure --timeout 300 -j "$JOBS")

"$ROOT/scripts/build-windows.sh" tessaravine_windows_tests
(cd "$WINDOWS_BUILD_DIR" && "$ROOT/scripts/with-display.sh" ctest --output-on-failure)

# The release packages, built from what was just tested and checked as users install them.
"$ROOT/scripts/package.sh"

# The places outside data enters, fuzzed briefly from the committed corpus (which holds
# every input that once broke them). Longer runs by hand: scripts/fuzz.sh 3600.
"$ROOT/scripts/fuzz.sh" 20
