#!/bin/sh
# What a program does not need, it does not link: the render tool and the fuzz targets hold no
# OSC receiver (HeadTracker) and no scene (SceneRegistry, SharedScene), except where that is what
# a fuzz target reads.
# Usage: check-links.sh BINARY [CLASS ...]   (the classes that must be absent)
set -eu
binary="$1"; shift
status=0
symbols="$(nm -C "$binary")"
for class in "$@"; do
    if echo "$symbols" | grep -q "tessaravine::$class::"; then
        echo "FAIL: $binary links tessaravine::$class"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "OK: $binary links none of: $*"
exit "$status"
