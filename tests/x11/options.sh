#!/bin/bash
# --keys, --png and --timeout outside the headless mode: a window types its
# script in real time, writes its picture at the exit and ends at its
# timeout; so does a screensaver, whose SIGTERM then writes the picture too.
#   bash tests/x11/options.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: options.sh /path/to/belvo}
x11_start
unset XSCREENSAVER_WINDOW

# is_screen_png FILE: a PNG of 640 x 480 (the IHDR width and height).
is_screen_png() {
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
        [ "$(od -An -j16 -N8 -tx1 "$1" | tr -d ' \n')" = 00000280000001e0 ]
}

# The script types ENTER, ! (the dump on) and ESC into the window.
png=$X11_TMP/window.png
x11_run "$belvo" --mute --seed 1 --keys "@1s ENTER @2s ! @3s ESC" --png "$png"
x11_window >/dev/null || x11_fail "no window named Belvo"
x11_wait_exit 30
[ "$X11_STATUS" = 0 ] || x11_fail "window --keys: status $X11_STATUS, want 0"
grep -q '^symmetry       =    4$' "$X11_TMP/belvo.out" ||
    x11_fail "window --keys: no dump: $(cat "$X11_TMP/belvo.out")"
is_screen_png "$png" || x11_fail "window --png: no 640 x 480 picture"

# The title screen waits for a key: the timeout ends the run.
x11_run "$belvo" --mute --timeout 1.5
x11_wait_exit 30
[ "$X11_STATUS" = 70 ] || x11_fail "window --timeout: status $X11_STATUS, want 70"
grep -qx 'belvo: timeout after 1.5 s' "$X11_LOG" || x11_fail "window --timeout: $(cat "$X11_LOG")"

# A screensaver on the root window: its timeout, and its SIGTERM, both
# leave the picture.
png=$X11_TMP/saver.png
x11_run "$belvo" --root --timeout 2 --png "$png"
x11_wait_exit 30
[ "$X11_STATUS" = 70 ] || x11_fail "screensaver --timeout: status $X11_STATUS, want 70"
is_screen_png "$png" || x11_fail "screensaver --timeout --png: no 640 x 480 picture"

png=$X11_TMP/term.png
x11_run "$belvo" --root --png "$png"
sleep 2
kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "screensaver --png ended early: $(cat "$X11_LOG")"
kill -TERM "$X11_APP_PID"
x11_wait_exit 5
[ "$X11_STATUS" = 0 ] || x11_fail "screensaver --png, SIGTERM: status $X11_STATUS, want 0"
is_screen_png "$png" || x11_fail "screensaver --png, SIGTERM: no 640 x 480 picture"
echo "PASS"
