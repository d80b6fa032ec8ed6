#!/bin/bash
# Not a test (CTest runs only *.sh): measures the window backend under Xvfb.
#   bash tests/x11/measure.bash /path/to/belvo [belvo options]
# Prints the CPU use of the process on the title screen, while drawing,
# while paused and in the help window (utime + stime from /proc), then the
# backend's own figures (BELVO_SDL_STATS): renderer, time per present, and
# the delay from key event to the next present for 20 palette scrambles.
# Use a Release build; BELVO_RENDERER=software|accelerated picks the path.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: measure.bash /path/to/belvo [options]}
shift
x11_start
export BELVO_SDL_STATS=1
x11_run "$belvo" --seed 5 "$@"
win=$(x11_window) || x11_fail "no window named Belvo"
xdotool windowfocus --sync "$win"
xdotool windowmove --sync "$win" 0 0
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$X11_APP_PID/stat"; }
cpu() {
    local a b
    a=$(ticks)
    sleep "$1"
    b=$(ticks)
    awk -v a="$a" -v b="$b" -v hz="$hz" -v s="$1" -v what="$2" \
        'BEGIN { printf "%-24s %5.2f %% of a core over %d s\n", what ":", (b - a) * 100 / hz / s, s }'
}
cpu 5 "title screen"
xdotool key 2
sleep 2
cpu 5 "drawing"
xdotool key p
sleep 1
cpu 10 "paused"
xdotool key p
sleep 0.5
xdotool key h
sleep 1
cpu 10 "help window"
xdotool key Escape
sleep 1
for i in $(seq 1 20); do
    xdotool key m
    sleep 0.2
done
echo "threads: $(ls "/proc/$X11_APP_PID/task" | wc -l)"
xdotool key Escape
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "exit status $X11_STATUS"
grep '^sdl:' "$X11_LOG"
