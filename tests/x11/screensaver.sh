#!/bin/bash
# Screensaver mode under Xvfb, on a 1920 x 1080 screen: `belvo --root`,
# `belvo --window-id` on a window this test owns, and XSCREENSAVER_WINDOW as
# the daemon sets it. Each must show the picture fitted as the presenter
# fits it (sharp where the size is no whole multiple, the border band around
# it, black beyond), keep drawing, follow a resize, and end within a second
# of SIGTERM with status 0. Frames go through shared memory (MIT-SHM),
# through XPutImage (BELVO_NO_SHM=1, or a server that cannot reach our
# memory), and to a 16-bit screen; no shared segment outlives the program,
# even one killed.
#   bash tests/x11/screensaver.sh path/to/belvo
set -u
BELVO=${1:?usage: screensaver.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"

X11_SCREEN=1920x1080x24 x11_start
x11_window_helper
OTHER_XVFB=
saver_cleanup() {
    drop_windows
    [ -n "$X11_APP_PID" ] && kill -KILL "$X11_APP_PID" 2>/dev/null && wait "$X11_APP_PID" 2>/dev/null
    X11_APP_PID=
    [ -n "$OTHER_XVFB" ] && kill "$OTHER_XVFB" 2>/dev/null && wait "$OTHER_XVFB" 2>/dev/null
    x11_cleanup
}
trap saver_cleanup EXIT
unset XSCREENSAVER_WINDOW BELVO_NO_SHM BELVO_X11_STATS

BORDER=0000aa # colour 1, the border the program sets
FRAME=ffff55  # colour 14, the frame at the screen's edge
BLACK=000000

# drop_windows: closes the test's windows (they would cover the root's picture).
drop_windows() {
    local p
    for p in "${WINDOWS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    WINDOWS=()
}

# stats WINDOW: sets W H NONBLACK FAR TOP LEFT HASH COLOURS (see screensaver_window.c).
stats() {
    read -r W H NONBLACK FAR TOP LEFT HASH COLOURS < <("$HELPER" stats "$1") ||
        x11_fail "cannot read window $1"
}

# wait_picture NAME WINDOW W H X,Y=RRGGBB...: waits (up to 30 s, a sanitizer
# build draws the screen slowly) until the window is W x H and shows each
# colour at its point.
wait_picture() {
    local name=$1 win=$2 size="$3 $4" i p x y got seen
    shift 4
    for i in $(seq 1 300); do
        kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$name: belvo ended early"
        read -r W H < <(xwininfo -id "$win" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
            END { print w, h }')
        seen=
        if [ "$W $H" = "$size" ]; then
            for p in "$@"; do
                x=${p%%,*}
                y=${p#*,}
                y=${y%%=*}
                got=$(x11_tool pixel "$win" "$x" "$y")
                [ "$got" = "${p#*=}" ] || seen="$seen $x,$y=${got:-nothing}"
            done
            [ -z "$seen" ] && return 0
        fi
        sleep 0.1
    done
    x11_fail "$name: window ${W}x$H, want $size; shows$seen, want $*"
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

# expect_log NAME LINE: standard error holds that line alone (empty: nothing).
expect_log() {
    local got
    got=$(cat "$X11_LOG")
    [ "$got" = "$2" ] || x11_fail "$1: standard error says '$got', want '$2'"
}

# Shared segments, by the process that made them (ipcs, from util-linux).
HAVE_IPCS=
command -v ipcs >/dev/null && HAVE_IPCS=1
segments_of() {
    ipcs -m -p | awk -v p="$1" '$3 == p { print $1 }'
}
# expect_segment NAME PID: the program holds one segment, already marked
# for removal (so that no end of the process can leave it behind).
expect_segment() {
    [ -n "$HAVE_IPCS" ] || return 0
    local ids status
    ids=$(segments_of "$2")
    [ "$(echo "$ids" | wc -w)" = 1 ] || x11_fail "$1: segments made by belvo: '$ids', want one"
    status=$(ipcs -m | awk -v id="$ids" '$2 == id { print $7 }')
    [ "$status" = dest ] || x11_fail "$1: segment $ids is not marked for removal ($status)"
}
# expect_no_segment NAME PID: none left (the server lets go of a dead
# client's segments once it sees the connection closed).
expect_no_segment() {
    [ -n "$HAVE_IPCS" ] || return 0
    local i ids
    for i in $(seq 1 50); do
        ids=$(segments_of "$2")
        [ -z "$ids" ] && return 0
        sleep 0.1
    done
    x11_fail "$1: segments $ids of belvo $2 are still there"
}

ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
[ -n "$ROOT" ] || x11_fail "no root window id"

# The 1920 x 1080 root, in shared memory: 2.25 x is no whole multiple, so
# the picture is sharp, 1440 x 1080 from x = 240, the 18-px border band
# beside it and black pillars beyond; seams blended give more colours than
# the palette's.
BELVO_X11_STATS=1 x11_run "$BELVO" --root
wait_picture "--root" "$ROOT" 1920 1080 960,0=$FRAME 240,540=$FRAME 230,540=$BORDER \
    100,540=$BLACK 1690,540=$BORDER 1800,540=$BLACK
wait_drawing "--root" "$ROOT"
stats "$ROOT"
[ "$COLOURS" -gt 16 ] || x11_fail "--root: $COLOURS colours: the picture is not sharp"
expect_segment "--root" "$X11_APP_PID"
PID=$X11_APP_PID
term "--root"
expect_log "--root" "x11: frames by MIT-SHM"
expect_no_segment "--root" "$PID"

# The main window's picture alone (479 x 478), with XPutImage: 1082 x 1080
# from x = 419, the band at 401..418 and 1501..1518, black beyond.
BELVO_NO_SHM=1 BELVO_X11_STATS=1 x11_run "$BELVO" --root --picture-only
wait_picture "--picture-only" "$ROOT" 1920 1080 410,540=$BORDER 300,540=$BLACK \
    1510,540=$BORDER 1530,540=$BLACK
wait_drawing "--picture-only" "$ROOT"
[ -z "$HAVE_IPCS" ] || [ -z "$(segments_of "$X11_APP_PID")" ] ||
    x11_fail "BELVO_NO_SHM=1: belvo made a shared segment"
term "--picture-only"
expect_log "--picture-only" "x11: frames by XPutImage: BELVO_NO_SHM is set"

# A 1280 x 960 window by hex id: twice the screen, whole, so every pixel is
# one of the palette's. Widened to 800 x 500 the picture is sharp again,
# 667 x 500 from x = 66 with the band at 58..65. Killed, it leaves no segment.
x11_new_window 1280 960
x11_run "$BELVO" --window-id "$WINDOW" 7
wait_picture "--window-id" "$WINDOW" 1280 960 640,0=$FRAME 0,480=$FRAME 1279,480=$FRAME
wait_drawing "--window-id" "$WINDOW"
stats "$WINDOW"
[ "$COLOURS" -le 16 ] || x11_fail "--window-id: $COLOURS colours at 2 x: not whole multiples"
xdotool windowsize "$WINDOW" 800 500
wait_picture "--window-id resized" "$WINDOW" 800 500 400,0=$FRAME 62,250=$BORDER 20,250=$BLACK \
    66,250=$FRAME
wait_drawing "--window-id resized" "$WINDOW"
expect_log "--window-id" ""
PID=$X11_APP_PID
kill -KILL "$PID"
wait "$PID" 2>/dev/null
X11_APP_PID=
expect_no_segment "--window-id killed" "$PID"

# The daemon's way: the window named in the environment, in decimal, with
# the symmetry option the settings dialog passes. 400 x 600 is less than
# 1 x: the picture 400 x 300 from y = 150, the band at 145..149.
x11_new_window 400 600
XSCREENSAVER_WINDOW=$((WINDOW)) x11_run "$BELVO" --symmetry 8
wait_picture "XSCREENSAVER_WINDOW" "$WINDOW" 400 600 200,147=$BORDER 200,100=$BLACK \
    200,452=$BORDER 200,500=$BLACK
wait_drawing "XSCREENSAVER_WINDOW" "$WINDOW"
term "XSCREENSAVER_WINDOW"
expect_log "XSCREENSAVER_WINDOW" ""
drop_windows

# A server that cannot attach our segment (it lives in another IPC
# namespace, as for a client in a container): XPutImage instead.
if [ "$(id -u)" = 0 ]; then UNSHARE=(unshare --ipc); else UNSHARE=(unshare --ipc --map-root-user); fi
if "${UNSHARE[@]}" true 2>/dev/null; then
    BELVO_X11_STATS=1 x11_run "${UNSHARE[@]}" "$BELVO" --root
    wait_picture "no attach" "$ROOT" 1920 1080 960,0=$FRAME 230,540=$BORDER 100,540=$BLACK
    wait_drawing "no attach" "$ROOT"
    term "no attach"
    expect_log "no attach" "x11: frames by XPutImage: the X server cannot attach our shared memory"
else
    echo "no attach: skipped, no IPC namespace for this user (unshare --ipc)"
fi

# A 16-bit screen: 5-6-5 pixels, no 8-bit channels to write in place. At
# 1280 x 1024 the picture is 2 x from y = 32, the band at 16..31.
Xvfb -displayfd 3 -screen 0 1280x1024x16 -nolisten tcp 3>"$X11_TMP/display16" 2>/dev/null &
OTHER_XVFB=$!
for i in $(seq 1 100); do
    [ -s "$X11_TMP/display16" ] && break
    sleep 0.05
done
[ -s "$X11_TMP/display16" ] || x11_fail "the 16-bit Xvfb did not start"
MAIN_DISPLAY=$DISPLAY
export DISPLAY=":$(head -n1 "$X11_TMP/display16")"
ROOT16=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
x11_run "$BELVO" --root
# 0000aa and ffff55 in 5-6-5 bits.
wait_picture "16 bits" "$ROOT16" 1280 1024 640,20=000015 640,32=00ffea 640,10=$BLACK
wait_drawing "16 bits" "$ROOT16"
term "16 bits"
expect_log "16 bits" ""
export DISPLAY=$MAIN_DISPLAY

# A window that does not exist: status 6, and standard error says which.
x11_run "$BELVO" --window-id 0x1fffffff
x11_wait_exit 20
[ "$X11_STATUS" = 6 ] || x11_fail "no such window: status $X11_STATUS, want 6"
grep -q 'no X window 0x1fffffff' "$X11_LOG" || x11_fail "no such window: the reason is not given"
echo "PASS"
