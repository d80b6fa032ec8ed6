#!/bin/bash
# Not a test: the native window's share of one core for the page's cost
# script (tests/web/page_cost.mjs), drawing the same seed at the same size.
# Starts a private Xvfb of 1920 x 1080 (X11_SCREEN) with the small window
# manager, runs belvo fullscreen, leaves the title with a key, waits WARM
# seconds and prints "belvo% xserver%" over SECONDS (utime + stime).
#   bash tests/web/window_cpu.bash path/to/belvo SEED SECONDS [WARM]
set -u
belvo=${1:?usage: window_cpu.bash path/to/belvo SEED SECONDS [WARM]}
seed=${2:?seed}
seconds=${3:?seconds}
warm=${4:-2}
. "$(dirname "$0")/../x11/xvfb_common.bash"
X11_SCREEN=${X11_SCREEN:-1920x1080x24}
x11_start
x11_start_wm
x11_run "$belvo" --fullscreen --mute --seed "$seed"
win=$(x11_window) || x11_fail "no window named Belvo"
xdotool windowfocus --sync "$win"
sleep 1
xdotool key space
sleep "$warm"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
m0=$(ticks "$X11_APP_PID")
x0=$(ticks "$X11_XVFB_PID")
sleep "$seconds"
m1=$(ticks "$X11_APP_PID")
x1=$(ticks "$X11_XVFB_PID")
kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "belvo ended early"
awk -v m=$((m1 - m0)) -v x=$((x1 - x0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "%.2f %.2f\n", 100 * m / hz / s, 100 * x / hz / s }'
kill -TERM "$X11_APP_PID"
x11_wait_exit 10
