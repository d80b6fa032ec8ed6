#!/bin/bash
# The X server dies while Belvo draws: the window and the screensaver end
# within two seconds with status 69 and one line naming the display, never
# hanging on the dead connection. Ten times each, since the moment of the
# loss varies.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: lost_display.sh /path/to/belvo}
command -v Xvfb >/dev/null || x11_skip "Xvfb is not installed"
command -v xdotool >/dev/null || x11_skip "xdotool is not installed"

TMP=$(mktemp -d)
XVFB=
APP=
cleanup() {
    [ -n "$APP" ] && kill -KILL "$APP" 2>/dev/null
    [ -n "$XVFB" ] && kill -KILL "$XVFB" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -s "$TMP/err" ] && sed 's/^/  belvo: /' "$TMP/err" >&2
    exit 1
}

start_x() {
    rm -f "$TMP/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$TMP/display" 2>/dev/null &
    XVFB=$!
    for _ in $(seq 1 100); do
        [ -s "$TMP/display" ] && break
        sleep 0.05
    done
    [ -s "$TMP/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$TMP/display")"
}

# lose MODE TRIAL: starts Belvo, kills the X server, expects status 69.
lose() {
    local mode=$1 trial=$2
    start_x
    if [ "$mode" = window ]; then
        "$belvo" --speed 4 --seed "$trial" --mute >/dev/null 2>"$TMP/err" &
        APP=$!
        local win=
        for _ in $(seq 1 200); do
            win=$(xdotool search --onlyvisible --name '^Belvo$' 2>/dev/null | head -n1)
            [ -n "$win" ] && break
            sleep 0.05
        done
        [ -n "$win" ] || fail "$mode $trial: no window"
        xdotool windowfocus --sync "$win" key Return 2>/dev/null
    else
        "$belvo" --root --speed 4 --seed "$trial" >/dev/null 2>"$TMP/err" &
        APP=$!
    fi
    # Somewhere within the first seconds of drawing.
    sleep "0.$((3 + trial % 7))"
    kill -KILL "$XVFB"
    wait "$XVFB" 2>/dev/null
    XVFB=
    local status=timeout
    for _ in $(seq 1 40); do
        if ! kill -0 "$APP" 2>/dev/null; then
            status=0
            wait "$APP" || status=$?
            APP=
            break
        fi
        sleep 0.05
    done
    [ "$status" = 69 ] || fail "$mode $trial: status $status after the X server died, want 69 within 2 s"
    [ "$(wc -l <"$TMP/err")" -eq 1 ] && grep -q "^belvo: lost the connection to the X server $DISPLAY\$" "$TMP/err" ||
        fail "$mode $trial: want one line naming $DISPLAY"
}

for t in $(seq 1 10); do lose window "$t"; done
for t in $(seq 1 10); do lose screensaver "$t"; done
echo "ok: the window and the screensaver end with status 69 when the X server dies (10 times each)"
