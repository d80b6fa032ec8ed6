#!/bin/bash
# A window run played with random program keys (and pace keys) keeps its
# session; the headless replay of that session gives the same call trace,
# byte for byte. Then the same for a screensaver run with its automatic
# keys, and a replay recorded twice gives the same GIF.
#   SESSION_KEYS=200 SESSION_SECONDS=120 bash session_replay.sh belvo
# is the long run; by default a few keys over a few seconds.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: session_replay.sh /path/to/belvo}
keys=${SESSION_KEYS:-12}
seconds=${SESSION_SECONDS:-3}
x11_start
cd "$X11_TMP" || x11_fail "no temporary folder"
export XDG_CONFIG_HOME=$X11_TMP/config HOME=$X11_TMP

# Keys the program takes (no shell, no quit) and the host's pace keys.
program_keys=(p h c m t plus minus w 0 2 4 8 a b l r o f space Return)
pace_keys=(ctrl+F11 ctrl+F12)

compare() {
    local what=$1
    "$belvo" --headless --replay "$what.belvo" --trace "$what.replay" >"$what.out" 2>&1 ||
        x11_fail "$what: the replay ended with status $?: $(cat "$what.out")"
    cmp -s "$what.live" "$what.replay" || {
        [ -n "${SESSION_KEEP:-}" ] && cp "$what".* "$SESSION_KEEP"/
        x11_fail "$what: the replay's trace differs from the run's: $(diff "$what.live" "$what.replay" | head -5)"
    }
}

# The window, with random keys.
x11_run "$belvo" --mute --session window.belvo --trace window.live
win=$(x11_window) || x11_fail "no window named Belvo"
xdotool windowfocus --sync "$win" || x11_fail "cannot focus the window"
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
xdotool key --clearmodifiers Return
pause=$(awk -v s="$seconds" -v n="$keys" 'BEGIN { printf "%.3f", s / n }')
for _ in $(seq 1 "$keys"); do
    if [ $((RANDOM % 8)) -eq 0 ]; then
        key=${pace_keys[RANDOM % ${#pace_keys[@]}]}
    else
        key=${program_keys[RANDOM % ${#program_keys[@]}]}
    fi
    xdotool key --clearmodifiers "$key"
    sleep "$pause"
done
# The session so far, saved by hand into the home folder.
xdotool key --clearmodifiers ctrl+F9
sleep 0.3
# Out of the help window, if a key left it open, then quit.
xdotool key --clearmodifiers Escape
sleep 0.3
xdotool key --clearmodifiers q
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "the window run ended with status $X11_STATUS"
compare window
saved=$(ls "$X11_TMP"/belvo-*.belvo 2>/dev/null | head -n1)
[ -n "$saved" ] || x11_fail "Ctrl+F9 saved no session in the home folder"
"$belvo" --headless --replay "$saved" --timeout 0.001 >/dev/null 2>&1
status=$?
[ "$status" = 70 ] || x11_fail "the session Ctrl+F9 saved does not replay (status $status)"

# The screensaver, with its automatic keys, until SIGTERM.
x11_run "$belvo" --root --trace saver.live --session saver.belvo --cycle-colours 0.3 --mix-every 0.7 \
    --wipe-every 0.1
sleep "$seconds"
kill -TERM "$X11_APP_PID"
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "the screensaver ended with status $X11_STATUS"
compare saver

# A replay recorded twice gives the same GIF.
"$belvo" --headless --replay window.belvo --record a.gif >/dev/null 2>&1
"$belvo" --headless --replay window.belvo --record b.gif >/dev/null 2>&1
[ -s a.gif ] || x11_fail "the replay recorded nothing"
cmp -s a.gif b.gif || x11_fail "two recordings of one replay differ"
echo "PASS: $keys keys over ${seconds}s replayed: window $(wc -l <window.live) trace lines, screensaver $(wc -l <saver.live)"
