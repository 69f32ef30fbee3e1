#!/usr/bin/env bash
# Runs a command on a virtual X display with a window manager, as on a user's desktop: JUCE's
# X11 code expects the window manager's atoms to exist.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_PID && break
        sleep 0.1
    done
    set +e
    "$@"
    status=$?
    kill "$wm" 2>/dev/null
    exit "$status"
' with-display "$@"
