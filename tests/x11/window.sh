#!/bin/bash
# The window: its size at the automatic and at a chosen scale, the picture
# centred in a larger window with the border colour around it, and the
# close button and SIGTERM ending the program with status 0.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: window.sh /path/to/belvo}
x11_start

# Automatic scale on the 1280 x 1024 screen: 2. A key ends the title screen.
x11_run "$belvo" --speed max --seed 3 --mute
win=$(x11_window) || x11_fail "no window named Belvo"
[ "$(x11_size "$win")" = 1280x960 ] || x11_fail "automatic scale: $(x11_size "$win"), want 1280x960"
xdotool windowfocus --sync "$win"
xdotool windowmove --sync "$win" 0 0
# The title screen's frame shows once it waits for its key.
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
xdotool key 2
# A larger window: the largest whole-number scale that fits (1 for
# 1200 x 1000), centred at 280, 260, with the border colour (overscan 1:
# blue) around it; the screen frame is yellow. (GetImage reads only what is
# on the screen: the window was moved to 0, 0.)
xdotool windowsize --sync "$win" 1200 1000
x11_wait_size "$win" 1200x1000 || x11_fail "window not resized: $(x11_size "$win")"
x11_expect_pixel "$win" "border" 5 5 0000aa
x11_expect_pixel "$win" "border left of the picture" 279 260 0000aa
x11_expect_pixel "$win" "border right of the picture" 920 739 0000aa
x11_expect_pixel "$win" "picture's top left" 280 260 ffff55
x11_expect_pixel "$win" "picture's bottom right" 919 739 ffff55
# Smaller than 640 x 480: the whole picture, shrunk with its aspect kept.
xdotool windowsize --sync "$win" 320 300
x11_wait_size "$win" 320x300 || x11_fail "window not resized: $(x11_size "$win")"
x11_expect_pixel "$win" "shrunk picture's top left" 0 30 ffff55
x11_expect_pixel "$win" "border above the shrunk picture" 160 10 0000aa
# The close button quits as ESC does.
x11_tool close "$win" || x11_fail "cannot send WM_DELETE_WINDOW"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "close button: exit status $X11_STATUS, want 0"

# A chosen scale; SIGTERM ends the program with status 0 as well.
x11_run "$belvo" --speed max --seed 3 --mute --scale 1
win=$(x11_window) || x11_fail "no window named Belvo at --scale 1"
[ "$(x11_size "$win")" = 640x480 ] || x11_fail "--scale 1: $(x11_size "$win"), want 640x480"
sleep 0.3
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM: exit status $X11_STATUS, want 0"

# A scale the desktop has no room for: the largest that fits, said once.
x11_run "$belvo" --speed max --seed 3 --mute --scale 3
win=$(x11_window) || x11_fail "no window named Belvo at --scale 3"
[ "$(x11_size "$win")" = 1280x960 ] || x11_fail "--scale 3: $(x11_size "$win"), want 1280x960"
grep -q "^belvo: --scale 3 does not fit the 1280 x 1024 desktop; using 2$" "$X11_LOG" ||
    x11_fail "--scale 3: no line saying it does not fit"
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
echo "PASS"
