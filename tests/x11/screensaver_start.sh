#!/bin/bash
# How runs nobody typed start, under Xvfb: a bad line in the default
# settings file is said on standard error and shown over the picture, and
# the run goes on (a window opens, a screensaver draws); the same file named
# with --config stops the run with status 64. Screensavers started in the
# same second into different windows draw different pictures unless --seed
# says otherwise, and --fps shows its box in the bottom left corner.
#   bash tests/x11/screensaver_start.sh path/to/belvo
set -u
BELVO=${1:?usage: screensaver_start.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/xvfb_common.bash"

x11_start
x11_window_helper
PIDS=()
start_cleanup() {
    local p
    for p in "${PIDS[@]}" "${WINDOWS[@]}"; do kill -KILL "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    x11_cleanup
}
trap start_cleanup EXIT
unset XSCREENSAVER_WINDOW BELVO_NO_SHM BELVO_X11_STATS

BOX=101010 # the text box behind a notice

# hash_of WINDOW: a hash of the window's pixels.
hash_of() {
    "$HELPER" stats "$1" | awk '{ print $7 }'
}

# wait_drawing NAME WINDOW: the picture changes (patterns are being drawn).
wait_drawing() {
    local i first
    first=$(hash_of "$2")
    for i in $(seq 1 100); do
        sleep 0.1
        [ "$(hash_of "$2")" != "$first" ] && return 0
    done
    x11_fail "$1: the picture did not change in 10 seconds"
}

# A default settings file with a typo, a bare flag and a good line.
export XDG_CONFIG_HOME=$X11_TMP/config
mkdir -p "$XDG_CONFIG_HOME/belvo"
CONF=$XDG_CONFIG_HOME/belvo/belvo.conf
printf 'sped = 0.5\nmute\nspeed = max\n' >"$CONF"
SKIPPED="belvo: $CONF:1: unknown option 'sped' (line skipped)"

# The window opens, says the line on standard error and on its overlay.
x11_run "$BELVO" --keys "@1s ENTER"
WIN=$(x11_window) || x11_fail "bad default settings: no window: $(cat "$X11_LOG")"
x11_expect_pixel "$WIN" "window notice" 2 2 $BOX
grep -qxF "$SKIPPED" "$X11_LOG" || x11_fail "window: standard error says '$(cat "$X11_LOG")'"
kill -TERM "$X11_APP_PID"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "window: status $X11_STATUS after SIGTERM"

# The screensaver draws, with the notice over its picture for ten seconds.
x11_new_window 640 480
x11_run "$BELVO" --window-id "$WINDOW"
x11_expect_pixel "$WINDOW" "screensaver notice" 2 2 $BOX
wait_drawing "screensaver with bad settings" "$WINDOW"
grep -qxF "$SKIPPED" "$X11_LOG" || x11_fail "screensaver: standard error says '$(cat "$X11_LOG")'"
for i in $(seq 1 150); do
    [ "$(x11_tool pixel "$WINDOW" 2 2)" != $BOX ] && break
    sleep 0.1
done
[ "$(x11_tool pixel "$WINDOW" 2 2)" != $BOX ] || x11_fail "screensaver: the notice stays past 15 s"
kill -TERM "$X11_APP_PID"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "screensaver: status $X11_STATUS after SIGTERM"

# Named on the command line, the same file is an error.
x11_run "$BELVO" --window-id "$WINDOW" --config "$CONF"
x11_wait_exit 20
[ "$X11_STATUS" = 64 ] || x11_fail "--config with a bad line: status $X11_STATUS, want 64"
grep -qxF "belvo: $CONF:1: unknown option 'sped'" "$X11_LOG" ||
    x11_fail "--config: standard error says '$(cat "$X11_LOG")'"
rm -f "$CONF"

# trace_of WINDOW ARGS...: the first drawing calls of a screensaver run in
# WINDOW (the clock started at the same time for every run, as in one
# second), once it has drawn for a while.
drawn() {
    grep -v '^kbhit' "$1" | sed -n '40,400p'
}
two_runs() {
    local a=$1 b=$2 p
    shift 2
    PIDS=()
    "$BELVO" --window-id "$a" --epoch 662688000 --timeout 3 --trace "$X11_TMP/a.trace" "$@" \
        2>"$X11_TMP/a.err" &
    PIDS+=($!)
    "$BELVO" --window-id "$b" --epoch 662688000 --timeout 3 --trace "$X11_TMP/b.trace" "$@" \
        2>"$X11_TMP/b.err" &
    PIDS+=($!)
    for p in "${PIDS[@]}"; do wait "$p"; done
    PIDS=()
    [ "$(drawn "$X11_TMP/a.trace" | wc -l)" -gt 300 ] ||
        x11_fail "two runs $*: too short a trace: $(cat "$X11_TMP/a.err")"
}
x11_new_window 320 240
FIRST=$WINDOW
x11_new_window 320 240
SECOND=$WINDOW
two_runs "$FIRST" "$SECOND"
[ "$(drawn "$X11_TMP/a.trace")" != "$(drawn "$X11_TMP/b.trace")" ] ||
    x11_fail "two windows, no --seed: the same shapes at the same points"
two_runs "$FIRST" "$SECOND" --seed 9
[ "$(drawn "$X11_TMP/a.trace")" = "$(drawn "$X11_TMP/b.trace")" ] ||
    x11_fail "two windows, --seed 9: different drawings"
echo "two windows: their own pictures; --seed: the same"

# --fps (and -fps): its box at the bottom left, over a picture still drawn.
x11_new_window 640 480
x11_run "$BELVO" -window-id "$WINDOW" -fps
x11_expect_pixel "$WINDOW" "-fps box" 2 477 $BOX
wait_drawing "-fps" "$WINDOW"
[ "$(x11_tool pixel "$WINDOW" 2 2)" != $BOX ] || x11_fail "-fps: a notice at the top left"
import -window "$WINDOW" "$X11_TMP/fps.png" 2>/dev/null && [ -n "${BELVO_SHOTS:-}" ] &&
    cp "$X11_TMP/fps.png" "$BELVO_SHOTS/"
kill -TERM "$X11_APP_PID"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "-fps: status $X11_STATUS after SIGTERM"
echo "PASS"
