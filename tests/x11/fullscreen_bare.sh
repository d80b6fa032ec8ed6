#!/bin/bash
# Fullscreen on an X server without a window manager (a kiosk, a picture
# frame): F11 makes the window cover the 1920 x 1080 screen itself, the
# picture composed for that size (1440 wide, centred, black pillars), and
# F11 again puts it back; --fullscreen starts so.
#   bash tests/x11/fullscreen_bare.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: fullscreen_bare.sh /path/to/belvo}
X11_SCREEN=1920x1080x24 x11_start
export HOME=$X11_TMP/home
mkdir -p "$HOME"

# covers WINDOW WHAT: the window fills the screen with the title screen's
# picture at 240 .. 1679 and black pillars around it.
covers() {
    x11_wait_size "$1" 1920x1080 || x11_fail "$2: window $(x11_size "$1"), want 1920x1080"
    xdotool getwindowgeometry "$1" | grep -q "Position: 0,0 " ||
        x11_fail "$2: window at $(xdotool getwindowgeometry "$1" | sed -n 's/^ *Position: //p')"
    x11_expect_pixel "$1" "$2: the picture's top left" 241 1 ffff55
    x11_expect_pixel "$1" "$2: the picture's bottom right" 1678 1078 ffff55
    x11_expect_pixel "$1" "$2: the pillar on the left" 100 540 000000
    x11_expect_pixel "$1" "$2: the pillar on the right" 1820 540 000000
}

x11_run "$belvo" --mute --seed 1
win=$(x11_window) || x11_fail "no window named Belvo"
before=$(x11_size "$win")
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
xdotool windowfocus --sync "$win"
xdotool key F11
covers "$win" "F11"
xdotool windowfocus --sync "$win"
xdotool key F11
x11_wait_size "$win" "$before" || x11_fail "F11 again: window $(x11_size "$win"), want $before"
x11_expect_pixel "$win" "title screen's frame after fullscreen" 0 0 ffff55
xdotool windowfocus --sync "$win"
xdotool key 2
sleep 1
xdotool windowfocus --sync "$win"
xdotool key Escape
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "exit status $X11_STATUS after Escape, want 0"

x11_run "$belvo" --mute --seed 1 --fullscreen
win=$(x11_window) || x11_fail "no window named Belvo with --fullscreen"
covers "$win" "--fullscreen"
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM: exit status $X11_STATUS, want 0"
echo "PASS"
