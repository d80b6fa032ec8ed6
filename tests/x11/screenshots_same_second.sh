#!/bin/bash
# Two windows sharing a home, F12 pressed in each within the same second:
# every screenshot is kept, each under a name of its own.
#   bash tests/x11/screenshots_same_second.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: screenshots_same_second.sh /path/to/belvo}
x11_start
export HOME=$X11_TMP/home
mkdir -p "$HOME"
cd "$X11_TMP" || x11_fail "no work folder"

"$belvo" --mute --seed 1 --keys "@1s ENTER" >"$X11_TMP/a.out" 2>"$X11_TMP/a.err" &
a=$!
x11_run "$belvo" --mute --seed 2 --keys "@1s ENTER"
b=$X11_APP_PID
trap 'kill -KILL $a 2>/dev/null; x11_cleanup' EXIT
wins=
for _ in $(seq 1 200); do
    wins=$(xdotool search --onlyvisible --name '^Belvo$' 2>/dev/null)
    [ "$(echo "$wins" | grep -c .)" = 2 ] && break
    sleep 0.05
done
[ "$(echo "$wins" | grep -c .)" = 2 ] || x11_fail "two windows did not open"
w1=$(echo "$wins" | sed -n 1p)
w2=$(echo "$wins" | sed -n 2p)

# Three shots in each window, each window's a few milliseconds after the
# other's: the two saves overlap. (Keys sent to an unfocused window carry
# no time, and SDL takes quick ones for a held key's repeats.)
for _ in 1 2 3; do
    xdotool windowfocus --sync "$w1" key F12 windowfocus --sync "$w2" key F12
done
n=0
for _ in $(seq 1 100); do
    n=$(ls "$HOME"/belvo-*.png 2>/dev/null | wc -l)
    [ "$n" -ge 6 ] && break
    sleep 0.05
done
[ "$n" = 6 ] || x11_fail "$n screenshots kept of 6: $(ls "$HOME")"
ls -a "$HOME" | grep -q '^\.belvo-' && x11_fail "a temporary left: $(ls -a "$HOME")"
for shot in "$HOME"/belvo-*.png; do
    case "$(basename "$shot")" in
    belvo-[0-9]*-[0-9]*.png) ;;
    *) x11_fail "screenshot name $(basename "$shot")" ;;
    esac
    [ "$(head -c 4 "$shot" | tail -c 3)" = PNG ] || x11_fail "$(basename "$shot") is not a PNG"
done
kill -TERM "$a" "$b"
wait "$a"
x11_wait_exit 10
[ "$X11_STATUS" = 0 ] || x11_fail "status $X11_STATUS"
echo "PASS"
