#!/bin/bash
# The window under sway at output scale 2 (1920 x 1080 pixels, 960 x 540
# logical): SDL opens it as Wayland's own client (xdg-shell, app id belvo),
# not through XWayland, and draws it at the output's pixels, so the title
# screen's frame is sharp at 2.25 pixels a source pixel; keys typed with
# wtype reach the program (Return leaves the title, q ends the run with
# status 0).
#   bash tests/wayland/window.sh path/to/belvo
set -u
BELVO=${1:?usage: window.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/sway_common.bash"

command -v wtype >/dev/null || sway_skip "wtype is not installed"
sway_start 1920x1080
swaymsg output HEADLESS-1 scale 2 >/dev/null
YELLOW=ffff55
BLACK=000000

# SDL's Wayland driver leaves allocations at its quit in libraries that it
# loads and unloads again, which the leak checker cannot name to suppress;
# Belvo's own leaks are checked by the X11 window's runs.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" BELVO_SDL_STATS=1 \
    sway_run "$BELVO" --seed 3 --mute
# Tiled over the whole output: 640 x 480 at 2.25 from x 240. Source pixel
# 0 is output pixels 240-241, source pixel 1 starts at 242.25.
sway_wait_picture "the title screen" -- 100,540=$BLACK 240,0=$YELLOW 241,1=$YELLOW 1679,1079=$YELLOW \
    1700,540=$BLACK
tree=$(swaymsg -t get_tree)
grep -q '"app_id": "belvo"' <<<"$tree" || sway_fail "no window with app id belvo in sway's tree"
grep -q '"shell": "xdg_shell"' <<<"$tree" || sway_fail "the window is not an xdg-shell client"
# The title's upper half (its blinking line is lower down), to see it go.
sway_shot "$SWAY_TMP/title.png"
convert "$SWAY_TMP/title.png" -crop 1440x500+240+0 +repage "$SWAY_TMP/title-top.png"
# Return leaves it: more than 100,000 of those pixels change.
wtype -s 300 -k Return || sway_fail "wtype failed"
left=
for _ in $(seq 1 100); do
    sway_shot "$SWAY_TMP/shot.png"
    convert "$SWAY_TMP/shot.png" -crop 1440x500+240+0 +repage "$SWAY_TMP/top.png"
    diff=$(compare -metric AE "$SWAY_TMP/top.png" "$SWAY_TMP/title-top.png" null: 2>&1)
    [ "${diff%% *}" -gt 100000 ] 2>/dev/null && left=1 && break
    sleep 0.1
done
[ -n "$left" ] || sway_fail "Return: still the title screen"
wtype -s 300 q || sway_fail "wtype failed"
sway_wait_end 10
[ "$STATUS" = 0 ] || sway_fail "q: status ${STATUS:-none (still running)}, want 0"
grep -q "^sdl: video wayland," "$SWAY_LOG" || sway_fail "not SDL's Wayland driver: $(head -n1 "$SWAY_LOG")"
grep -q "^sdl: window 960 x 540, drawn at 1920 x 1080 pixels" "$SWAY_LOG" ||
    sway_fail "not drawn at the output's pixels: $(grep '^sdl: window' "$SWAY_LOG")"
echo "PASS: window"
