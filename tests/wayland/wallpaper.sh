#!/bin/bash
# `belvo --wallpaper` under sway (headless, 1920 x 1080): the picture fills
# the output as the presenter fits it (the main window's picture alone by
# default, the whole screen with --panel: 1440 wide, the border band, black
# pillars), no window of belvo's is in sway's tree, a normal window covers it,
# a second output gets a surface of its own size and loses it again, and
# --output draws on the output named alone.
#   bash tests/wayland/wallpaper.sh path/to/belvo
set -u
BELVO=${1:?usage: wallpaper.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/sway_common.bash"

sway_start 1920x1080
BORDER=0000aa # colour 1, the border the program sets
FRAME=ffff55  # colour 14, the frame at the screen's edge
BLACK=000000

# The whole screen: 640 x 480 at 2.25, from x 240 to 1680, the band 18 wide.
BELVO_WAYLAND_STATS=1 sway_run "$BELVO" --wallpaper --panel --seed 3
sway_wait_picture "--panel" -- 200,540=$BLACK 230,540=$BORDER 240,540=$FRAME 960,0=$FRAME \
    1679,540=$FRAME 1690,540=$BORDER 1700,540=$BLACK
[ "$(sway_views)" = 0 ] || sway_fail "sway's tree has a window: $(swaymsg -t get_tree | grep '"app_id"')"
grep -q "^wayland: HEADLESS-1 1920x1080 drawn at 1920x1080 " "$SWAY_LOG" ||
    sway_fail "no line for HEADLESS-1's surface"
kill -TERM "$SWAY_APP_PID"
sway_wait_end 2
[ "$STATUS" = 0 ] || sway_fail "SIGTERM: status ${STATUS:-none (still running)}, want 0"

# The main window's picture alone (481 x 480 at 2.25), paused once drawn
# so that a window can be laid over it.
BELVO_WAYLAND_STATS=1 sway_run "$BELVO" --wallpaper --seed 3 --keys "@2s P"
sway_wait_picture "--wallpaper" -- 300,540=$BLACK 410,540=$BORDER 1510,540=$BORDER 1530,540=$BLACK
sleep 2.5 # past the pause
sway_shot "$SWAY_TMP/before.png"
sway_window 600 300 500 400 00ff00
sway_wait_picture "a window over it" -- 600,300=00ff00 1099,699=00ff00 \
    410,540=$BORDER 1510,540=$BORDER 599,540!=00ff00 1100,540!=00ff00
sway_shot "$SWAY_TMP/after.png"
# Outside the window the wallpaper is as it was.
for f in before after; do
    convert "$SWAY_TMP/$f.png" -fill black -draw "rectangle 600,300 1099,699" "$SWAY_TMP/$f-out.png"
done
diff=$(compare -metric AE "$SWAY_TMP/before-out.png" "$SWAY_TMP/after-out.png" null: 2>&1)
[ "$diff" = 0 ] || sway_fail "around the window the wallpaper changed ($diff pixels)"
kill "$WINDOW_PID" && wait "$WINDOW_PID" 2>/dev/null
WINDOW_PID=

# A second output while running: a surface of its own size, then gone.
swaymsg create_output >/dev/null || sway_fail "swaymsg create_output failed"
swaymsg output HEADLESS-2 resolution 1280x960 position 1920 0 >/dev/null
# 481 x 480 at 2 (a whole multiple): 962 wide from x 159, the band 16 wide.
sway_wait_picture "a second output" HEADLESS-2 -- 100,480=$BLACK 150,480=$BORDER 1130,480=$BORDER \
    1150,480=$BLACK
grep -q "^wayland: HEADLESS-2 1280x960 drawn at 1280x960 " "$SWAY_LOG" ||
    sway_fail "no line for HEADLESS-2's surface: $(cat "$SWAY_LOG")"
swaymsg output HEADLESS-2 disable >/dev/null
sleep 0.5
kill -0 "$SWAY_APP_PID" 2>/dev/null || sway_fail "the output's end ended belvo"
sway_wait_picture "after the second output" HEADLESS-1 -- 410,540=$BORDER
kill -TERM "$SWAY_APP_PID"
sway_wait_end 2
[ "$STATUS" = 0 ] || sway_fail "SIGTERM: status ${STATUS:-none (still running)}, want 0"

# --output: the output named alone; one that is not there is an error.
swaymsg output HEADLESS-2 enable >/dev/null
sway_run "$BELVO" --wallpaper --seed 3 --output HEADLESS-2
sway_wait_picture "--output HEADLESS-2" HEADLESS-2 -- 150,480=$BORDER
sway_shot "$SWAY_TMP/one.png" HEADLESS-1
[ "$(convert "$SWAY_TMP/one.png" -format '%k' info:)" = 1 ] ||
    sway_fail "--output HEADLESS-2 drew on HEADLESS-1 too"
kill -TERM "$SWAY_APP_PID"
sway_wait_end 2
sway_run "$BELVO" --wallpaper --output NOPE-1
sway_wait_end 10
[ "$STATUS" = 6 ] || sway_fail "--output NOPE-1: status ${STATUS:-none}, want 6"
grep -q "has no output NOPE-1 (its outputs: HEADLESS-1, HEADLESS-2)" "$SWAY_LOG" ||
    sway_fail "--output NOPE-1: $(cat "$SWAY_LOG")"
echo "PASS: wallpaper"
