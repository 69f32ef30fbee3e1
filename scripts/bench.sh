#!/usr/bin/env bash
# Builds and runs the renderer benchmark beside OpenAL Soft's HRTF renderer, interleaved three
# times so that both see the same machine. Installs Debian's libopenal-dev for the comparison.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
install_debian_packages libopenal-dev
configure
cmake --build "$BUILD_DIR" --target tessaravine-bench openal-hrtf-bench -j "$JOBS"

seconds="${1:-10}"
for round in 1 2 3; do
    echo "== round $round: Tessaravine"
    "$BUILD_DIR/tessaravine-bench" --seconds "$seconds"
    echo "== round $round: OpenAL Soft HRTF, one source"
    "$BUILD_DIR/openal-hrtf-bench" --seconds "$seconds"
done
