#!/bin/bash
# The host's own keys in the window, which the program never sees: F10 shows
# the info overlay in the window's pixels but never in BELVO.PIC, F12 saves
# a screenshot equal to the VGA picture, the title follows the program's
# state, and while the program's shell runs the window says where it is.
#   bash tests/x11/host_keys.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: host_keys.sh /path/to/belvo}
command -v convert >/dev/null || x11_skip "ImageMagick is not installed"
command -v script >/dev/null || x11_skip "script (bsdutils) is not installed"
x11_start
export HOME=$X11_TMP/home
mkdir -p "$HOME"
cd "$X11_TMP" || x11_fail "no work folder"

# colours FILE: the colours of a picture, one #RRGGBB a line.
colours() {
    convert "$1" -format %c histogram:info:- | grep -o '#[0-9A-F]\{6\}' | sort -u
}

x11_run "$belvo" --mute --seed 4 --speed 4 --png exit.png 12
win=$(x11_window) || x11_fail "no window named Belvo"
xdotool windowfocus --sync "$win"
xdotool windowmove --sync "$win" 0 0
x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
xdotool key 2
sleep 1.5
xdotool key p
# Paused: the title says so, with the locked shape and its routine.
for _ in $(seq 1 100); do
    title=$(xdotool getwindowname "$win")
    [ "$title" = "Belvo - 12 curve1 - 4-way - paused" ] && break
    sleep 0.05
done
[ "$title" = "Belvo - 12 curve1 - 4-way - paused" ] || x11_fail "title while paused: '$title'"

# F10: the overlay's dark box at the top left of the window.
xdotool key F10
x11_expect_pixel "$win" "the overlay's box" 4 4 101010
# ... and never in the picture file.
xdotool key f
for _ in $(seq 1 100); do
    [ -s BELVO.PIC ] && break
    sleep 0.05
done
"$(dirname "$belvo")/belvo-pic" BELVO.PIC pic.png || x11_fail "belvo-pic failed on the saved picture"
colours pic.png | grep -qx '#101010' && x11_fail "the overlay's colour is in BELVO.PIC"

# F12: a screenshot of the VGA picture (no overlay), equal to the screen as
# the run ends (still paused).
xdotool key F12
for _ in $(seq 1 100); do
    shot=$(ls "$HOME"/belvo-*.png 2>/dev/null | head -n1)
    [ -n "$shot" ] && break
    sleep 0.05
done
[ -n "$shot" ] || x11_fail "F12 saved no screenshot in \$HOME"
case "$(basename "$shot")" in
belvo-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].png) ;;
*) x11_fail "screenshot name $(basename "$shot")" ;;
esac
xdotool key x
x11_wait_exit 20
[ "$X11_STATUS" = 0 ] || x11_fail "X: status $X11_STATUS"
diff=$(compare -metric AE "$shot" exit.png null: 2>&1)
[ "$diff" = 0 ] || x11_fail "the screenshot differs from the screen in $diff pixels"
grep -q "F10\|F12" "$X11_TMP/belvo.out" && x11_fail "a host key reached the program"

# Ctrl+F12 twice: four times the pace, so in the same seconds a locked
# shape draws several times what it draws at the default pace.
drawn() {
    x11_run "$belvo" --mute --seed 2 --trace "$1" --keys "@1s ENTER @5s X" 23
    local w
    w=$(x11_window) || x11_fail "no window for the pace run"
    if [ "$2" = faster ]; then
        xdotool windowfocus --sync "$w"
        xdotool key ctrl+F12 ctrl+F12
    fi
    x11_wait_exit 30
    grep -c "^line " "$1"
}
slow=$(drawn slow.trace same)
fast=$(drawn fast.trace faster)
[ "$fast" -gt $((slow * 2)) ] || x11_fail "Ctrl+F12 twice: $fast lines against $slow at the default pace"

# The shell (S, then a key) runs in the terminal: the window says so.
cat >"$X11_TMP/shell" <<SH
#!/bin/sh
echo started >"$X11_TMP/shell.started"
sleep 2
SH
chmod +x "$X11_TMP/shell"
USER_SHELL=$X11_TMP/shell x11_on_terminal "$belvo" "@1s ENTER @2s S @2.5s x @6s ESC"
win=$(x11_window) || x11_fail "no window for the shell run"
for _ in $(seq 1 200); do
    [ -e "$X11_TMP/shell.started" ] && break
    sleep 0.05
done
[ -e "$X11_TMP/shell.started" ] || x11_fail "the shell did not start"
sleep 0.3
import -window "$win" shell.png
colours shell.png | grep -qx '#AAAAAA' || x11_fail "no notice in the window while the shell runs"
colours shell.png | grep -qx '#FFFF55' && x11_fail "the picture shows while the shell runs"
x11_wait_exit 20
echo "PASS"
