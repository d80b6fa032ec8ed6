#!/bin/bash
# The wallpaper and the saver at output scale 1.5 under sway (1920 x 1080
# pixels, 1280 x 720 logical): the surface is drawn at the output's pixels
# (wp_viewporter, the logical size from xdg-output), so the screenshot is
# the presenter's sharp output itself: every source pixel's middle has its
# exact colour, and the output at scales 1 and 2 is the same, pixel for pixel.
#   bash tests/wayland/scale.sh path/to/belvo
set -u
BELVO=${1:?usage: scale.sh path/to/belvo}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/sway_common.bash"

sway_start 1920x1080
swaymsg output HEADLESS-1 scale 1.5 >/dev/null

# wait_line TEXT: belvo's standard error says it (within 10 s).
wait_line() {
    local i
    for i in $(seq 1 200); do
        grep -qF "$1" "$SWAY_LOG" && return 0
        sleep 0.05
    done
    sway_fail "no line '$1'"
}

# wait_same NAME FILE: the screenshot becomes FILE's picture (within 10 s).
wait_same() {
    local i diff
    for i in $(seq 1 50); do
        sway_shot "$SWAY_TMP/now.png"
        diff=$(compare -metric AE "$SWAY_TMP/now.png" "$2" null: 2>&1)
        [ "$diff" = 0 ] && return 0
        sleep 0.2
    done
    sway_fail "$1: $diff pixels differ from the picture at scale 1.5"
}

for mode in --wallpaper --saver; do
    # The whole screen, paused once drawn: the picture then stays until the
    # end, which writes it (--png) as the VGA shows it.
    BELVO_WAYLAND_STATS=1 sway_run "$BELVO" "$mode" --panel --seed 3 --keys "@2s P" \
        --png "$SWAY_TMP/vga.png"
    wait_line "wayland: HEADLESS-1 1280x720 drawn at 1920x1080 (output mode over xdg-output's logical size)"
    sway_wait_picture "$mode at 1.5" -- 200,540=000000 230,540=0000aa 240,540=ffff55
    sleep 2.5 # past the pause
    sway_shot "$SWAY_TMP/at15.png"
    swaymsg output HEADLESS-1 scale 2 >/dev/null
    wait_line "wayland: HEADLESS-1 960x540 drawn at 1920x1080"
    wait_same "$mode at scale 2" "$SWAY_TMP/at15.png"
    swaymsg output HEADLESS-1 scale 1 >/dev/null
    wait_line "wayland: HEADLESS-1 1920x1080 drawn at 1920x1080"
    wait_same "$mode at scale 1" "$SWAY_TMP/at15.png"
    swaymsg output HEADLESS-1 scale 1.5 >/dev/null
    kill -TERM "$SWAY_APP_PID"
    sway_wait_end 5
    [ "$STATUS" = 0 ] || sway_fail "$mode: status ${STATUS:-none (still running)}, want 0"
    # 640 x 480 at 2.25 from x 240: the middle of source pixel i is output
    # pixel floor(240 + (i + 0.5) * 2.25), which sharp scaling leaves
    # unblended; -sample takes just those.
    convert "$SWAY_TMP/at15.png" -crop 1440x1080+240+0 +repage -sample 640x480 "$SWAY_TMP/middles.png"
    diff=$(compare -metric AE "$SWAY_TMP/middles.png" "$SWAY_TMP/vga.png" null: 2>&1)
    [ "$diff" = 0 ] || sway_fail "$mode: $diff source pixels are not their colour in the middle"
done
echo "PASS: scale"
