#!/bin/bash
# `belvo --saver` on X11 without a daemon, under Xvfb (1920 x 1080): a window
# of its own over the whole screen, override-redirect, shows the picture
# fitted as the presenter fits it, and the first key or pointer motion after
# its second of grace (not one before) ends it with status 0 within a second,
# the window gone.
# `belvo --wallpaper` on X11 draws into the root window.
#   bash tests/x11/saver.sh path/to/belvo
set -u
BELVO=${1:?usage: saver.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"

X11_SCREEN=1920x1080x24 x11_start
unset WAYLAND_DISPLAY XSCREENSAVER_WINDOW
BORDER=0000aa
BLACK=000000

for sign in "key a" "mousemove 10 10"; do
    x11_run "$BELVO" --saver --seed 3
    win=$(x11_window) || x11_fail "--saver: no window named Belvo"
    # Within the second's grace a sign does not end it.
    # shellcheck disable=SC2086
    xdotool $sign
    sleep 0.3
    kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "--saver: $sign within the first second ended it"
    [ "$sign" = "key a" ] || xdotool mousemove 0 0 # the pointer's next move is a move again
    info=$(xwininfo -id "$win")
    grep -q "Override Redirect State: yes" <<<"$info" || x11_fail "--saver: not override-redirect"
    grep -q -- "-geometry 1920x1080+0+0" <<<"$info" || x11_fail "--saver: not the whole screen: $info"
    x11_expect_pixel "$win" "--saver" 410 540 $BORDER
    x11_expect_pixel "$win" "--saver" 300 540 $BLACK
    sleep 0.7 # past the grace
    # shellcheck disable=SC2086
    xdotool $sign
    x11_wait_exit 1
    [ "$X11_STATUS" = 0 ] || x11_fail "--saver, $sign: status $X11_STATUS, want 0"
    xdotool search --name '^Belvo$' >/dev/null 2>&1 && x11_fail "--saver, $sign: the window stays"
done

ROOT=$(xwininfo -root | awk '/Window id:/ { print $4 }')
x11_run "$BELVO" --wallpaper --seed 3
x11_expect_pixel "$ROOT" "--wallpaper" 410 540 $BORDER
x11_expect_pixel "$ROOT" "--wallpaper" 300 540 $BLACK
kill -TERM "$X11_APP_PID"
x11_wait_exit 1
[ "$X11_STATUS" = 0 ] || x11_fail "--wallpaper: status $X11_STATUS, want 0"
echo "PASS: saver"
