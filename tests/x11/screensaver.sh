#!/bin/bash
# Screensaver mode under Xvfb: `belvo --root`, `belvo --window-id` on a
# window this test owns, and XSCREENSAVER_WINDOW as the daemon sets it. Each
# must fill its window with the picture (the border colour around it), keep
# drawing, follow a resize, and end within a second of SIGTERM with status 0.
#   bash tests/x11/screensaver.sh path/to/belvo
set -u
BELVO=${1:?usage: screensaver.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"

x11_start
HELPER=$X11_TMP/screensaver_window
"${CC:-cc}" -o "$HELPER" "$HERE/screensaver_window.c" -lX11 ||
    x11_skip "cannot build the Xlib helper (libx11-dev)"
WINDOWS=()
saver_cleanup() {
    local p
    for p in "${WINDOWS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    x11_cleanup
}
trap saver_cleanup EXIT
unset XSCREENSAVER_WINDOW

BORDER=0000aa # colour 1, the border the program sets
FRAME=ffff55  # colour 14, the frame at the screen's edge

# new_window W H: maps a window of that size and sets WINDOW to its id.
new_window() {
    "$HELPER" create "$1" "$2" >"$X11_TMP/window" &
    WINDOWS+=($!)
    local i
    for i in $(seq 1 100); do
        WINDOW=$(head -n1 "$X11_TMP/window")
        [ -n "$WINDOW" ] && return 0
        sleep 0.05
    done
    x11_fail "the test window did not appear"
}

# stats WINDOW: sets W H NONBLACK FAR TOP LEFT HASH (see screensaver_window.c).
stats() {
    read -r W H NONBLACK FAR TOP LEFT HASH < <("$HELPER" stats "$1") ||
        x11_fail "cannot read window $1"
}

# wait_picture NAME WINDOW W H TOP LEFT [MINFAR]: waits (up to 30 s, a
# sanitizer build draws the screen slowly) until the window is W x H, shows
# colour TOP at the middle of its top row and LEFT at the middle of its left
# column, and has at least MINFAR non-black pixels in its bottom-right
# quarter.
wait_picture() {
    local i
    for i in $(seq 1 300); do
        kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$1: belvo ended early"
        stats "$2"
        if [ "$W $H" = "$3 $4" ] && [ "$TOP" = "$5" ] && [ "$LEFT" = "$6" ] &&
            [ "$NONBLACK" -gt 0 ] && [ "$FAR" -ge "${7:-1}" ]; then
            return 0
        fi
        sleep 0.1
    done
    x11_fail "$1: window ${W}x$H shows top $TOP left $LEFT, $NONBLACK non-black ($FAR at" \
        "bottom right); want ${3}x$4, top $5, left $6"
}

# wait_drawing NAME WINDOW: the picture changes (patterns are being drawn).
wait_drawing() {
    local i first
    stats "$2"
    first=$HASH
    for i in $(seq 1 100); do
        sleep 0.1
        stats "$2"
        [ "$HASH" != "$first" ] && return 0
    done
    x11_fail "$1: the picture did not change in 10 seconds"
}

# term NAME: SIGTERM ends the program within a second with status 0.
term() {
    local start end i
    start=$(date +%s%N)
    kill -TERM "$X11_APP_PID"
    for i in $(seq 1 200); do
        kill -0 "$X11_APP_PID" 2>/dev/null || break
        sleep 0.01
    done
    end=$(date +%s%N)
    if kill -0 "$X11_APP_PID" 2>/dev/null; then
        x11_fail "$1: still running $(((end - start) / 1000000)) ms after SIGTERM"
    fi
    local status=0
    wait "$X11_APP_PID" || status=$?
    X11_APP_PID=
    [ "$status" -eq 0 ] || x11_fail "$1: status $status after SIGTERM"
    [ $(((end - start) / 1000000)) -lt 1000 ] ||
        x11_fail "$1: took $(((end - start) / 1000000)) ms to end after SIGTERM"
    echo "$1: ended $(((end - start) / 1000000)) ms after SIGTERM"
}

# The root window of the 1280 x 1024 screen: the picture 1280 x 960 with a
# band of border colour above and below.
ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
[ -n "$ROOT" ] || x11_fail "no root window id"
x11_run "$BELVO" --root
wait_picture "--root" "$ROOT" 1280 1024 "$BORDER" "$FRAME"
wait_drawing "--root" "$ROOT"
term "--root"

# A 320 x 240 window by hex id: the picture fills it exactly. Widened to
# 800 x 500 the picture is 666 x 500 with border colour left and right, and
# covers more of the new bottom-right quarter than that of the old window.
new_window 320 240
x11_run "$BELVO" --window-id "$WINDOW" 7
wait_picture "--window-id" "$WINDOW" 320 240 "$FRAME" "$FRAME"
wait_drawing "--window-id" "$WINDOW"
xdotool windowsize "$WINDOW" 800 500
wait_picture "--window-id resized" "$WINDOW" 800 500 "$FRAME" "$BORDER" $((160 * 120 + 1))
wait_drawing "--window-id resized" "$WINDOW"
term "--window-id"

# The daemon's way: the window named in the environment, in decimal, with
# the symmetry option the settings dialog passes.
new_window 400 600
XSCREENSAVER_WINDOW=$((WINDOW)) x11_run "$BELVO" --symmetry 8
wait_picture "XSCREENSAVER_WINDOW" "$WINDOW" 400 600 "$BORDER" "$FRAME"
wait_drawing "XSCREENSAVER_WINDOW" "$WINDOW"
term "XSCREENSAVER_WINDOW"

[ -s "$X11_LOG" ] && x11_fail "belvo wrote to standard error"

# A window that does not exist: status 6, and standard error says which.
x11_run "$BELVO" --window-id 0x1fffffff
x11_wait_exit 20
[ "$X11_STATUS" = 6 ] || x11_fail "no such window: status $X11_STATUS, want 6"
grep -q 'no X window 0x1fffffff' "$X11_LOG" || x11_fail "no such window: the reason is not given"
echo "PASS"
