#!/bin/bash
# Keys typed into the window reach getch as DOS keystrokes; Alt+Enter is
# taken by the window (fullscreen) and never reaches the program.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: keys.sh /path/to/belvo}
x11_start
trace=$X11_TMP/trace
x11_run "$belvo" --trace "$trace" --speed max --seed 1 20
win=$(x11_window) || x11_fail "no window named Belvo"
xdotool windowfocus --sync "$win" || x11_fail "cannot focus the window"
xdotool windowmove --sync "$win" 0 0
# Keys typed before the title screen waits would be discarded unseen.
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55

# xdotool key name, then the getch codes it must give. Each key is sent on
# its own so the program's discarding of type-ahead after an unknown key
# cannot hide one; the title screen and the key handler read them all.
cases=(
    "plus 43"
    "A 65"
    "minus 45"
    "exclam 33"
    "exclam 33"
    "2 50"
    "Return 13"
    "KP_Enter 13"
    "alt+Return"
    "alt+Return"
    "Tab 9"
    "BackSpace 8"
    "ctrl+a 1"
    "ctrl+z 26"
    "alt+q 0 16"
    "alt+x 0 45"
    "alt+1 0 120"
    "F1 0 59"
    "shift+F11 0 135"
    "alt+F12 0 140"
    "Up 0 72"
    "Down 0 80"
    "Left 0 75"
    "Right 0 77"
    "Home 0 71"
    "End 0 79"
    "Prior 0 73"
    "Next 0 81"
    "Insert 0 82"
    "Delete 0 83"
    "KP_Up 0 72"
    "KP_8 56"
)
expected=()
for c in "${cases[@]}"; do
    set -- $c
    key=$1
    shift
    expected+=("$@")
    xdotool key --clearmodifiers "$key"
    sleep 0.15
done
# A held key repeats as the typematic does: the same code again and again.
xdotool keydown Down
sleep 1.5
xdotool keyup Down
sleep 0.3
# Escape quits the program.
xdotool key Escape
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "exit status $X11_STATUS after Escape, want 0"
got=" $(sed -n 's/^getch \([0-9]*\)$/\1/p' "$trace" | tr '\n' ' ')"
want=" ${expected[*]} "
[[ "$got" =~ ^"$want"(0\ 80\ ){3,}27\ $ ]] ||
    x11_fail "getch codes: got '$got', want '$want' then 0 80 at least 3 times, then 27"
echo "PASS: ${#expected[@]} codes from ${#cases[@]} keys, and a held key repeating"
