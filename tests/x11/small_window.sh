#!/bin/bash
# Small windows: with the info overlay on, a window resized to 250 x 200 and
# 200 x 150 takes F9, F10 and F12 and their notices (saved, and failing
# when there is no home to save in) and the run goes on to its normal end.
#   bash tests/x11/small_window.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: small_window.sh /path/to/belvo}
x11_start
cd "$X11_TMP" || x11_fail "no work folder"

# keys_in SIZE: resizes the window, shows the overlay there and presses the
# host keys, each answered by a notice.
keys_in() {
    xdotool windowsize --sync "$win" "${1%x*}" "${1#*x}"
    x11_wait_size "$win" "$1" || x11_fail "window $(x11_size "$win"), want $1"
    x11_expect_pixel "$win" "the overlay's box at $1" 4 4 101010
    local k
    for k in F9 F12 F9 F10 F10; do
        xdotool windowfocus --sync "$win"
        xdotool key "$k"
        sleep 0.3
        kill -0 "$X11_APP_PID" 2>/dev/null || break
    done
    kill -0 "$X11_APP_PID" 2>/dev/null || {
        x11_wait_exit 5
        x11_fail "the run ended (status $X11_STATUS) after $k in a $1 window"
    }
}

# run HOME: a run with that home, through both sizes, ended by X.
run() {
    export HOME=$1
    x11_run "$belvo" --mute --seed 3 --speed 4 7
    x11_past_title
    xdotool windowfocus --sync "$win"
    xdotool key F10
    keys_in 250x200
    keys_in 200x150
    xdotool windowfocus --sync "$win"
    xdotool key x
    x11_wait_exit 20
    [ "$X11_STATUS" = 0 ] || x11_fail "HOME=$HOME: status $X11_STATUS, want 0"
}

mkdir -p "$X11_TMP/home"
run "$X11_TMP/home"
ls "$X11_TMP"/home/belvo-*.png >/dev/null 2>&1 || x11_fail "F12 saved no screenshot"
ls "$X11_TMP"/home/belvo-*.gif >/dev/null 2>&1 || x11_fail "F9 saved no recording"
# Nowhere to save: the failure notices are far wider than the window.
run "$X11_TMP/nowhere"
grep -q "screenshot not saved" "$X11_LOG" || x11_fail "no failure said for F12 without a home"
echo "PASS"
