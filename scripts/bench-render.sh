#!/usr/bin/env bash
# Renders one long file with tessaravine-render and prints its peak memory and time: the tool
# streams block by block, so the figure should not grow with the file. The file is stereo 16-bit
# full-scale noise at 48 kHz (rendered at -18 dB, so nothing clips), two hours long unless a length
# in minutes is given; it and the render live in a temporary folder that is removed afterwards.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/setup.sh"
install_debian_packages time
configure
cmake --build "$BUILD_DIR" --target tessaravine-render -j "$JOBS"

minutes="${1:-120}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=48000 channels=2 bytes_per_sample=2
data_bytes=$((minutes * 60 * rate * channels * bytes_per_sample))
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
{
    printf 'RIFF'; le32 $((36 + data_bytes)); printf 'WAVEfmt '; le32 16; le16 1; le16 $channels; le32 $rate
    le32 $((rate * channels * bytes_per_sample)); le16 $((channels * bytes_per_sample)); le16 16
    printf 'data'; le32 $data_bytes
    head -c "$data_bytes" /dev/urandom
} > "$work/long.wav"

echo "== tessaravine-render: $minutes min of 48 kHz stereo ($(du -h "$work/long.wav" | cut -f1) in)"
/usr/bin/time -f "peak memory %M KB, %e s elapsed, %U s user" \
    "$BUILD_DIR/tessaravine-render" "$work/long.wav" "$work/rendered.wav" --quiet --output -18
echo "($(du -h "$work/rendered.wav" | cut -f1) out)"
