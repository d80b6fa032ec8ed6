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
# A larger window, not a whole multiple: sharp scaling fills it, aspect
# kept (1200 x 1000 holds the picture at 1200 x 900, 50 rows down), with the
# border colour (overscan 1: blue) as a band 15 rows high above and below
# and black beyond; the screen frame is yellow. (GetImage reads only what
# is on the screen: the window was moved to 0, 0.)
xdotool windowsize --sync "$win" 1200 1000
x11_wait_size "$win" 1200x1000 || x11_fail "window not resized: $(x11_size "$win")"
x11_expect_pixel "$win" "black beyond the band" 600 20 000000
x11_expect_pixel "$win" "band above the picture" 600 40 0000aa
x11_expect_pixel "$win" "band below the picture" 600 960 0000aa
x11_expect_pixel "$win" "picture's top left" 0 50 ffff55
x11_expect_pixel "$win" "picture's bottom right" 1199 949 ffff55
# Smaller than 640 x 480: the whole picture, its area averaged (the
# one-pixel frame stays visible), a band 4 pixels high above it.
xdotool windowsize --sync "$win" 320 300
x11_wait_size "$win" 320x300 || x11_fail "window not resized: $(x11_size "$win")"
for _ in $(seq 1 100); do
    got=$(x11_tool pixel "$win" 0 30)
    [ -n "$got" ] && [ "$got" != 000000 ] && break
    sleep 0.05
done
[ -n "$got" ] && [ "$got" != 000000 ] || x11_fail "shrunk picture's frame is gone at 0,30: $got"
x11_expect_pixel "$win" "band above the shrunk picture" 160 28 0000aa
x11_expect_pixel "$win" "black above the band" 160 10 000000
# The close button quits as ESC does.
x11_tool close "$win" || x11_fail "cannot send WM_DELETE_WINDOW"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "close button: exit status $X11_STATUS, want 0"

# --scaling integer in the same window: 1 x, centred at 280, 260, the band
# 8 pixels wide around it.
x11_run "$belvo" --speed max --seed 3 --mute --scaling integer
win=$(x11_window) || x11_fail "no window named Belvo with --scaling integer"
xdotool windowfocus --sync "$win"
xdotool windowmove --sync "$win" 0 0
x11_expect_pixel "$win" "integer: title screen's frame" 0 0 ffff55
xdotool key 2
xdotool windowsize --sync "$win" 1200 1000
x11_wait_size "$win" 1200x1000 || x11_fail "window not resized: $(x11_size "$win")"
x11_expect_pixel "$win" "integer: picture's top left" 280 260 ffff55
x11_expect_pixel "$win" "integer: band's outer column" 272 300 0000aa
x11_expect_pixel "$win" "integer: black left of the band" 271 300 000000
kill -TERM "$X11_APP_PID"
x11_wait_exit 20

# A chosen scale; SIGTERM ends the program with status 0 as well. Xvfb
# offers no direct rendering: the window draws into its own framebuffer,
# chosen without loading OpenGL to find out.
BELVO_SDL_STATS=1 x11_run "$belvo" --speed max --seed 3 --mute --scale 1
win=$(x11_window) || x11_fail "no window named Belvo at --scale 1"
[ "$(x11_size "$win")" = 640x480 ] || x11_fail "--scale 1: $(x11_size "$win"), want 640x480"
sleep 0.3
if grep -E 'libGL|libEGL' "/proc/$X11_APP_PID/maps" >/dev/null; then
    x11_fail "OpenGL was loaded on Xvfb: $(grep -oE 'lib(GL|EGL)[^ ]*' "/proc/$X11_APP_PID/maps" | sort -u | tr '\n' ' ')"
fi
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM: exit status $X11_STATUS, want 0"
grep -q '^sdl: video x11, renderer window surface' "$X11_LOG" ||
    x11_fail "Xvfb: not the window's framebuffer: $(grep '^sdl: video' "$X11_LOG")"
grep -q '^sdl: no OpenGL probe: ' "$X11_LOG" || x11_fail "Xvfb: no reason for skipping the probe"

# A scale the desktop has no room for: the largest that fits, said once.
x11_run "$belvo" --speed max --seed 3 --mute --scale 3
win=$(x11_window) || x11_fail "no window named Belvo at --scale 3"
[ "$(x11_size "$win")" = 1280x960 ] || x11_fail "--scale 3: $(x11_size "$win"), want 1280x960"
grep -q "^belvo: --scale 3 does not fit the 1280 x 1024 desktop; using 2$" "$X11_LOG" ||
    x11_fail "--scale 3: no line saying it does not fit"
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
echo "PASS"
