#!/bin/sh
# Checks built plug-in modules: each defines exactly the dynamic symbols given for it, and holds no
# code of a plug-in host (JUCE's LV2 host brings lilv, serd, sord, sratom and zix).
# Usage: check-exports.sh MODULE "SYMBOL ..." [MODULE "SYMBOL ..."]...
set -eu
status=0
while [ $# -ge 2 ]; do
    module="$1"; expected="$(echo $2 | tr ' ' '\n' | sort)"; shift 2
    exported="$(nm -D --defined-only "$module" | awk '{ print $3 }' | sort)"
    if [ "$exported" != "$expected" ]; then
        echo "FAIL: $module exports:"; echo "$exported" | sed 's/^/    /'
        echo "  instead of:"; echo "$expected" | sed 's/^/    /'
        status=1
    fi
    hosts="$(nm "$module" 2>/dev/null | awk '{ print $NF }' | grep -E '^(lilv|serd|sord|sratom|zix)_' | head -n 5 || true)"
    if [ -n "$hosts" ]; then
        echo "FAIL: $module holds host code, e.g.:"; echo "$hosts" | sed 's/^/    /'
        status=1
    fi
    [ "$status" -eq 0 ] && echo "OK: $module ($(wc -c < "$module") bytes)"
done
exit "$status"
