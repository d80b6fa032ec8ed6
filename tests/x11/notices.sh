#!/bin/bash
# The window's notices: on a first start (no settings file yet) one names
# F10 for five seconds, and any settings file, even an empty one, stops
# it; F's picture file is named on the overlay with its whole path.
#   bash tests/x11/notices.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: notices.sh /path/to/belvo}
x11_start
unset XDG_CONFIG_HOME
export HOME=$X11_TMP/home
mkdir -p "$HOME" "$X11_TMP/work"
cd "$X11_TMP/work" || x11_fail "no work folder"

# box_at WINDOW X: whether the overlay's box colour is at X, 4.
box_at() {
    [ "$(x11_tool pixel "$1" "$2" 4)" = 101010 ]
}

# The default 1280 x 960 window draws text at twice the font's size: a
# one-line notice's box is 16 pixels a character and 24 of margins wide.
x11_run "$belvo" --mute --seed 5 --speed 4 9
win=$(x11_window) || x11_fail "no window named Belvo"
x11_expect_pixel "$win" "the first start's notice" 4 4 101010
for _ in $(seq 1 200); do
    box_at "$win" 4 || break
    sleep 0.05
done
box_at "$win" 4 && x11_fail "the first start's notice still shows after 10 seconds"
xdotool windowfocus --sync "$win"
xdotool key 2
sleep 1
xdotool windowfocus --sync "$win"
xdotool key f
line="Saved $X11_TMP/work/BELVO.PIC"
right=$((16 * ${#line} + 24))
x11_expect_pixel "$win" "the picture file's notice" 4 4 101010
x11_expect_pixel "$win" "the notice's right end" $((right - 2)) 4 101010
box_at "$win" $((right + 2)) && x11_fail "the notice is wider than '$line'"
[ -s BELVO.PIC ] || x11_fail "F saved no BELVO.PIC"
xdotool windowfocus --sync "$win"
xdotool key x
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "first start: status $X11_STATUS, want 0"

# An empty settings file: no notice.
mkdir -p "$HOME/.config/belvo"
: >"$HOME/.config/belvo/belvo.conf"
x11_run "$belvo" --mute --seed 5 9
win=$(x11_window) || x11_fail "no window with a settings file"
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
for _ in $(seq 1 20); do
    box_at "$win" 4 && x11_fail "a first start's notice with a settings file there"
    sleep 0.05
done
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "SIGTERM: status $X11_STATUS, want 0"
echo "PASS"
