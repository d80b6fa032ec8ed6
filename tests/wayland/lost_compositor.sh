#!/bin/bash
# The compositor killed under `belvo --wallpaper` and `belvo --saver`: the
# run ends within 2 s with status 69 and one line on standard error, as it
# does when the X server goes.
#   bash tests/wayland/lost_compositor.sh path/to/belvo
set -u
BELVO=${1:?usage: lost_compositor.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/sway_common.bash"

for mode in --wallpaper --saver; do
    sway_start 1920x1080
    sway_run "$BELVO" "$mode" --seed 3
    sway_wait_picture "$mode" -- 300,540=000000 410,540=0000aa
    kill -KILL "$SWAY_PID"
    wait "$SWAY_PID" 2>/dev/null
    SWAY_PID=
    sway_wait_end 2
    [ -n "$STATUS" ] || sway_fail "$mode: still running 2 s after the compositor was killed"
    [ "$STATUS" = 69 ] || sway_fail "$mode: status $STATUS, want 69"
    lines=$(wc -l <"$SWAY_LOG")
    [ "$lines" = 1 ] && grep -q "^belvo: lost the connection to the Wayland compositor $WAYLAND_DISPLAY$" "$SWAY_LOG" ||
        sway_fail "$mode: standard error is not the one line: $(cat "$SWAY_LOG")"
    sway_cleanup
    trap - EXIT
done
echo "PASS: lost compositor"
