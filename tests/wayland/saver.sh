#!/bin/bash
# `belvo --saver` under sway (headless, 1920 x 1080): it covers the output,
# windows included, with the picture fitted as the presenter fits it, is no
# window in sway's tree, and a key typed with wtype ends it with status 0
# within a second, leaving the window as it was; so do a pointer's move and
# click, and SIGTERM.
#   bash tests/wayland/saver.sh path/to/belvo
set -u
BELVO=${1:?usage: saver.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/sway_common.bash"

command -v wtype >/dev/null || sway_skip "wtype is not installed"
sway_start 1920x1080
BORDER=0000aa
BLACK=000000
GREEN=00ff00

sway_window 600 300 500 400 $GREEN
sway_wait_picture "the window" -- 600,300=$GREEN
sway_run "$BELVO" --saver --seed 3
# The main window's picture alone, 481 x 480 at 2.25, over the window too.
sway_wait_picture "--saver" -- 0,0=$BLACK 300,540=$BLACK 410,540=$BORDER 1510,540=$BORDER \
    1530,540=$BLACK 1919,1079=$BLACK 600,300!=$GREEN 1099,699!=$GREEN
[ "$(sway_views)" = 1 ] || sway_fail "sway's tree has another window than the test's"
# The saver's grace is a second from its start; this key comes after it.
# wtype's keyboard is new to the seat: the saver binds it during the pause
# before the key.
sleep 1
wtype -s 300 a || sway_fail "wtype failed"
sway_wait_end 1
[ -n "$STATUS" ] || sway_fail "a key: still running a second after it"
[ "$STATUS" = 0 ] || sway_fail "a key: status $STATUS, want 0"
[ -s "$SWAY_LOG" ] && sway_fail "a key: standard error: $(cat "$SWAY_LOG")"
sway_wait_picture "after the saver" -- 600,300=$GREEN 1099,699=$GREEN

# A move or a click of the pointer ends it too, but not one within the
# first second.
for sign in "move 5 5" "click"; do
    sway_run "$BELVO" --saver --seed 3
    # shellcheck disable=SC2086
    sway_pointer $sign || sway_fail "the pointer failed"
    sway_wait_picture "--saver, $sign" -- 410,540=$BORDER
    sleep 1
    # shellcheck disable=SC2086
    sway_pointer $sign || sway_fail "the pointer failed"
    sway_wait_end 1
    [ "$STATUS" = 0 ] || sway_fail "pointer $sign: status ${STATUS:-none (still running)}, want 0"
done

sway_run "$BELVO" --saver --seed 3
sway_wait_picture "--saver again" -- 410,540=$BORDER
kill -TERM "$SWAY_APP_PID"
sway_wait_end 1
[ "$STATUS" = 0 ] || sway_fail "SIGTERM: status ${STATUS:-none (still running)}, want 0"
echo "PASS: saver"
