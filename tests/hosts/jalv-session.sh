#!/bin/sh
# Runs Tessaravine in jalv, Debian's console LV2 host, on JACK's dummy driver: a sine plays into it,
# its output is recorded, "sourceX = SOURCE_X" is typed at jalv's console, and the output is recorded
# again. Leaves before.wav, after.wav and jalv.log in OUT_DIR; stops everything it started.
# Usage: jalv-session.sh LV2_PATH OUT_DIR SOURCE_X
set -eu
export LV2_PATH="$1"
out="$2"
uri="https://vantolaudio.com/plugins/tessaravine"
export JACK_DEFAULT_SERVER="tessaravine-test-$$"
export JACK_NO_START_SERVER=1
clients=""
server=""
# Stops the programs given, waiting a moment for each before it is killed outright: a JACK client
# whose server went first can hang in its own shutdown.
stop() {
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 30); do
        alive=""
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
        [ -z "$alive" ] && return 0
        sleep 0.1
    done
    for pid in "$@"; do kill -KILL "$pid" 2>/dev/null || true; done
}
cleanup() {
    exec 3>&- 2>/dev/null || true
    # The clients before their server.
    stop $clients
    [ -z "$server" ] || stop "$server"
    wait 2>/dev/null || true
    rm -f "$out/console"
    # JACK's clients leave their semaphores behind when stopped; the server's name is ours alone.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$out/jackd.log" 2>&1 &
server="$!"
jack_wait -w -t 20 >/dev/null

wait_for_port() {
    for _ in $(seq 100); do
        jack_lsp 2>/dev/null | grep -qx "$1" && return 0
        sleep 0.1
    done
    echo "no JACK port $1" >&2
    return 1
}

mkfifo "$out/console"
jalv -x -n tessaravine "$uri" <"$out/console" >"$out/jalv.log" 2>&1 &
clients="$!"
exec 3>"$out/console"
wait_for_port tessaravine:audio_out_2

jack_simple_client >/dev/null 2>&1 &
clients="$clients $!"
wait_for_port jack_simple_client:output2
jack_connect jack_simple_client:output1 tessaravine:audio_in_1
jack_connect jack_simple_client:output2 tessaravine:audio_in_2

sleep 0.5
jack_rec -f "$out/before.wav" -d 1 -b 16 tessaravine:audio_out_1 tessaravine:audio_out_2 >/dev/null
echo "sourceX = $3" >&3
sleep 0.5
jack_rec -f "$out/after.wav" -d 1 -b 16 tessaravine:audio_out_1 tessaravine:audio_out_2 >/dev/null
echo "controls" >&3
sleep 0.3
