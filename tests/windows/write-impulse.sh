#!/bin/sh
# Writes the parity test's input: a 16-bit stereo WAV at 48 kHz, 9600 frames (200 ms), whose
# first frame is 0.5 on both channels and every other sample is zero.
set -eu
out="$1"
frames=9600
data=$((frames * 4))
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
{
    printf 'RIFF'; le32 $((36 + data)); printf 'WAVEfmt '
    le32 16; printf '\001\000\002\000'; le32 48000; le32 192000; printf '\004\000\020\000'
    printf 'data'; le32 "$data"
    printf '\000\100\000\100'
    head -c $((data - 4)) /dev/zero
} > "$out.partial"
mv "$out.partial" "$out"
