#!/bin/bash
# What the desktop sees of the window: on a first start (no settings file
# yet) a notice names F10 for five seconds, and any settings file, even an
# empty one, stops it; F's picture file is named on the overlay with its
# whole path; the window carries the program's icon; the desktop's
# screensaver is held off in fullscreen only, unless asked for always;
# ALSA's library says nothing without a sound card unless BELVO_DEBUG=1.
#   bash tests/x11/desktop.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: desktop.sh /path/to/belvo}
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
# _NET_WM_ICON: width, height, then that many pixels.
if command -v xprop >/dev/null; then
    icon=$(xprop -id "$win" -notype 32c _NET_WM_ICON | sed -n 's/^_NET_WM_ICON = //p')
    [ "$(echo "$icon" | cut -d, -f1-2 | tr -d ' ')" = 64,64 ] ||
        x11_fail "the window's icon: '$(echo "$icon" | cut -c1-40)'"
    [ "$(echo "$icon" | tr ',' '\n' | wc -l)" = $((2 + 64 * 64)) ] || x11_fail "the icon's pixels"
fi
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

# The desktop's screensaver, as SDL holds it at the end: allowed in a
# window, held off in fullscreen and with --inhibit-screensaver.
for run in "allowed:" "held off:--fullscreen" "held off:--inhibit-screensaver"; do
    BELVO_SDL_STATS=1 "$belvo" --mute --seed 1 --timeout 1 ${run#*:} >/dev/null 2>"$X11_TMP/stats"
    grep -q "^sdl: the desktop's screensaver ${run%%:*}$" "$X11_TMP/stats" ||
        x11_fail "${run#*:}: $(grep screensaver "$X11_TMP/stats" || echo no screensaver line)"
done

# ALSA's own lines (no sound card: "ALSA lib ... cannot find card '0'"),
# only when asked for. A machine with a card prints none either way.
alsa_lines() {
    SDL_AUDIODRIVER=alsa "$@" "$belvo" --seed 1 --timeout 1 >/dev/null 2>"$X11_TMP/alsa.err"
    grep -c "^ALSA lib" "$X11_TMP/alsa.err"
}
if [ -z "$(ls /dev/snd/pcm* 2>/dev/null)" ]; then
    [ "$(alsa_lines env)" = 0 ] || x11_fail "ALSA spoke: $(head -n1 "$X11_TMP/alsa.err")"
    [ "$(alsa_lines env BELVO_DEBUG=1)" -gt 0 ] || x11_fail "BELVO_DEBUG=1 kept ALSA quiet"
fi
echo "PASS"
