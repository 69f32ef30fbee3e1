#!/usr/bin/env bash
# The renderer beside OpenAL Soft's HRTF renderer, on every build of the renderer this processor can
# run (SSE2, AVX2, AVX-512), in interleaved rounds so that all see the same machine, then one table
# of the medians: ns of CPU per stereo frame and each build's share of OpenAL Soft's.
# Installs Debian's libopenal-dev for the comparison.
# Usage: scripts/bench.sh [seconds per run] [rounds]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
install_debian_packages libopenal-dev
configure
cmake --build "$BUILD_DIR" --target tessaravine-bench openal-hrtf-bench -j "$JOBS"

seconds="${1:-3}"
rounds="${2:-5}"
paths=()
for path in sse2 avx2 avx512; do
    "$BUILD_DIR/tessaravine-bench" --path "$path" --scenario bypass --seconds 0.01 > /dev/null 2>&1 && paths+=("$path")
done

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
    echo "round $round of $rounds" >&2
    "$BUILD_DIR/openal-hrtf-bench" --seconds "$seconds" \
        | awk '$1 == "settled" || $1 == "moving" { print "openal", $1, $2, $3 }' >> "$results"
    for path in "${paths[@]}"; do
        for scenario in settled moving; do
            "$BUILD_DIR/tessaravine-bench" --path "$path" --scenario "$scenario" --seconds "$seconds" \
                | awk -v path="$path" -v s="$scenario" '$1 == s { print path, $1, $2, $3 }' >> "$results"
        done
    done
done

# The median of each (who, scenario, block), then a row per scenario and block.
sort -k1,1 -k2,2 -k3,3n -k4,4n "$results" | awk -v paths="${paths[*]}" '
    { key = $1 " " $2 " " $3; values[key] = values[key] " " $4; count[key]++ }
    END {
        for (key in values) {
            n = split(substr(values[key], 2), v, " ")
            median[key] = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        np = split(paths, p, " ")
        printf "%-8s %-6s %12s", "scenario", "block", "OpenAL Soft"
        for (i = 1; i <= np; i++) printf " %16s", p[i]
        printf "\n"
        split("settled moving", scenarios, " ")
        split("64 512", blocks, " ")
        for (s = 1; s <= 2; s++) for (b = 1; b <= 2; b++) {
            peer = median["openal " scenarios[s] " " blocks[b]]
            printf "%-8s %-6s %12.1f", scenarios[s], blocks[b], peer
            for (i = 1; i <= np; i++) {
                ours = median[p[i] " " scenarios[s] " " blocks[b]]
                printf " %8.1f (%4.2f)", ours, (peer > 0 ? ours / peer : 0)
            }
            printf "\n"
        }
        printf "ns of CPU per stereo frame at 48 kHz, medians of the rounds; in brackets the share of OpenAL Soft'"'"'s\n"
    }'
