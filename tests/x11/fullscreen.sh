#!/bin/bash
# Alt+Enter toggles desktop fullscreen (here under a minimal window manager
# that knows only fullscreen) without reaching the program; the picture
# stays centred at its whole-number scale with the border colour around it.
# --fullscreen starts so.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: fullscreen.sh /path/to/belvo}
x11_start
x11_tool wm >"$X11_TMP/wm.out" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; x11_cleanup' EXIT
for i in $(seq 1 100); do
    grep -q ready "$X11_TMP/wm.out" && break
    sleep 0.05
done
grep -q ready "$X11_TMP/wm.out" || x11_fail "the window manager did not start"

trace=$X11_TMP/trace
x11_run "$belvo" --trace "$trace" --speed max --seed 1 --mute
x11_past_title
# Focus follows nothing here: keep it on the window for every key.
xdotool windowfocus --sync "$win"
xdotool key alt+Return
x11_wait_size "$win" 1280x1024 || x11_fail "Alt+Enter: window $(x11_size "$win"), want 1280x1024"
# 1280 x 1024 holds scale 2: the picture at 0, 32, the blue border as a
# band 16 pixels high above and below it, black beyond.
x11_expect_pixel "$win" "border band above the picture" 640 20 0000aa
x11_expect_pixel "$win" "border band below the picture" 640 1000 0000aa
x11_expect_pixel "$win" "black beyond the band" 640 5 000000
x11_expect_pixel "$win" "black below the band" 640 1015 000000
x11_expect_pixel "$win" "picture's top left" 0 32 ffff55
x11_expect_pixel "$win" "picture's bottom right" 1279 991 ffff55
xdotool windowfocus --sync "$win"
xdotool key alt+Return
x11_wait_size "$win" 1280x960 || x11_fail "second Alt+Enter: window $(x11_size "$win"), want 1280x960"
xdotool windowfocus --sync "$win"
xdotool key Escape
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "exit status $X11_STATUS after Escape, want 0"
got=$(sed -n 's/^getch \([0-9]*\)$/\1/p' "$trace" | tr '\n' ' ')
[ "$got" = "50 27 " ] || x11_fail "getch codes '$got', want '50 27 ' (Alt+Enter is not a key)"

x11_run "$belvo" --speed max --seed 1 --mute --fullscreen
win=$(x11_window) || x11_fail "no window named Belvo with --fullscreen"
x11_wait_size "$win" 1280x1024 || x11_fail "--fullscreen: window $(x11_size "$win"), want 1280x1024"
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM: exit status $X11_STATUS, want 0"
echo "PASS"
