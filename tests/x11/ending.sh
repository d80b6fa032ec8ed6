#!/bin/bash
# What a run was writing survives its end: SIGTERM (the way XScreenSaver
# ends a mode) to a screensaver with --record puts a whole GIF in place; and
# an X server that stops answering (SIGSTOP) does not hold up a quit: a
# window run (recording too) and a screensaver with --png end within a
# second of SIGTERM with status 0, a line saying so on standard error, and their
# GIF or PNG written whole from the run's own screen. A lost X server keeps
# them too.
#   bash tests/x11/ending.sh path/to/belvo
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: ending.sh /path/to/belvo}
x11_start
unset XSCREENSAVER_WINDOW
# A stopped server takes no signal but SIGCONT: let it go on before it is
# ended, whatever failed.
ending_cleanup() {
    [ -n "$X11_XVFB_PID" ] && kill -CONT "$X11_XVFB_PID" 2>/dev/null
    x11_cleanup
}
trap ending_cleanup EXIT

# decode FILE: prints "WIDTH HEIGHT FRAMES" of a GIF or "WIDTH HEIGHT 1" of
# a PNG, read in full by giflib or libpng; fails on anything they refuse.
DECODE=$X11_TMP/decode
"${CC:-cc}" -x c -o "$DECODE" - -lgif -lpng <<'CEOF' || x11_skip "cannot build the decoder (libgif-dev, libpng-dev)"
#include <gif_lib.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* path = argv[1];
    const size_t n = strlen(path);
    if (n > 4 && strcmp(path + n - 4, ".gif") == 0) {
        int err = 0;
        GifFileType* gif = DGifOpenFileName(path, &err);
        if (!gif) return 1;
        const int ok = DGifSlurp(gif) == GIF_OK;
        if (ok) printf("%d %d %d\n", gif->SWidth, gif->SHeight, gif->ImageCount);
        DGifCloseFile(gif, &err);
        return ok ? 0 : 1;
    }
    png_image im;
    memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path)) return 1;
    im.format = PNG_FORMAT_RGB;
    void* pixels = malloc(PNG_IMAGE_SIZE(im));
    const int ok = pixels && png_image_finish_read(&im, NULL, pixels, 0, NULL);
    if (ok) printf("%u %u 1\n", im.width, im.height);
    free(pixels);
    png_image_free(&im);
    return ok ? 0 : 1;
}
CEOF

# ms_since START_NS
ms_since() {
    echo $((($(date +%s%N) - $1) / 1000000))
}

# term NAME: SIGTERM ends the run within a second with status 0.
term() {
    local start took
    start=$(date +%s%N)
    kill -TERM "$X11_APP_PID"
    x11_wait_exit 5
    took=$(ms_since "$start")
    [ "$X11_STATUS" = 0 ] || x11_fail "$1: status $X11_STATUS after SIGTERM (after $took ms), want 0"
    [ "$took" -lt 1000 ] || x11_fail "$1: took $took ms to end after SIGTERM"
    echo "$1: ended $took ms after SIGTERM"
}

# expect_file NAME FILE WxH: FILE decodes whole at that size (a GIF with at
# least one frame), and no temporary of it is left beside it.
expect_file() {
    local got
    [ -e "$2" ] || x11_fail "$1: no $(basename "$2") was written"
    got=$("$DECODE" "$2") || x11_fail "$1: $(basename "$2") does not decode"
    read -r w h frames <<<"$got"
    [ "${w}x$h" = "$3" ] || x11_fail "$1: $(basename "$2") is ${w}x$h, want $3"
    [ "$frames" -gt 0 ] || x11_fail "$1: $(basename "$2") has no frame"
    left=$(find "$(dirname "$2")" -maxdepth 1 -name ".$(basename "$2").*" | head -n1)
    [ -z "$left" ] || x11_fail "$1: $left left behind"
    echo "$1: $(basename "$2") ${w}x$h, $frames frame(s)"
}

# The screensaver's SIGTERM with a recording: the GIF is put in place.
out=$X11_TMP/saver.gif
x11_run "$belvo" --root --seed 2 --record "$out"
sleep 2
kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "--root --record: belvo ended early"
term "--root --record"
expect_file "--root --record" "$out" 640x480
! grep -qi 'gif\|record' "$X11_LOG" || x11_fail "--root --record: standard error says $(cat "$X11_LOG")"

# drawing NAME WINDOW X Y: waits (up to 30 s: a sanitizer build is slow to
# start) until the window shows the screen's yellow frame there, then lets
# the program draw for a second.
drawing() {
    local i
    for i in $(seq 1 300); do
        kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "$1: belvo ended early"
        [ "$(x11_tool pixel "$2" "$3" "$4")" = ffff55 ] && sleep 1 && return 0
        sleep 0.1
    done
    x11_fail "$1: the screen did not appear"
}
ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')

# stalled NAME FILE WxH ARGS...: runs belvo with ARGS (a window, or on the
# root window with --root), stops the X server once it draws, and expects
# SIGTERM to end it in time with FILE written.
stalled() {
    local name=$1 file=$2 size=$3 win
    shift 3
    x11_run "$belvo" "$@"
    if [ "$1" = --root ]; then
        # 640 x 480 twice on the 1280 x 1024 root, from y = 32.
        drawing "$name" "$ROOT" 640 32
    else
        win=$(x11_window) || x11_fail "$name: no window named Belvo"
        drawing "$name" "$win" 0 0
    fi
    kill -STOP "$X11_XVFB_PID"
    sleep 0.3
    term "$name, X server stopped"
    kill -CONT "$X11_XVFB_PID"
    expect_file "$name" "$file" "$size"
    grep -Fxq "belvo: the X server $DISPLAY did not answer in time; ended without it" "$X11_LOG" ||
        x11_fail "$name: standard error says '$(cat "$X11_LOG")'"
}

stalled "window --record" "$X11_TMP/window.gif" 640x480 \
    --mute --seed 3 --keys "@0.3s ENTER" --record "$X11_TMP/window.gif"
stalled "--root --png" "$X11_TMP/saver.png" 640x480 --root --seed 4 --png "$X11_TMP/saver.png"

# A server that stops while the window opens (before, during or after the
# renderer's set-up, as the moment falls): SIGTERM still ends the run, with
# status 0 and no crash.
for delay in 0.05 0.3 0.6; do
    x11_run "$belvo" --mute --seed 6
    sleep "$delay"
    kill -STOP "$X11_XVFB_PID"
    kill -TERM "$X11_APP_PID"
    x11_wait_exit 5
    kill -CONT "$X11_XVFB_PID"
    [ "$X11_STATUS" = 0 ] ||
        x11_fail "server stopped $delay s after the start: status $X11_STATUS after SIGTERM, want 0"
done
echo "server stopped at the start: SIGTERM ended the run each time"

# A lost X server (killed: the last case) ends the run with status 69 and
# keeps the recording and the picture.
x11_run "$belvo" --root --seed 5 --record "$X11_TMP/lost.gif" --png "$X11_TMP/lost.png"
sleep 2
kill -0 "$X11_APP_PID" 2>/dev/null || x11_fail "lost server: belvo ended early"
kill -KILL "$X11_XVFB_PID"
wait "$X11_XVFB_PID" 2>/dev/null
X11_XVFB_PID=
x11_wait_exit 5
[ "$X11_STATUS" = 69 ] || x11_fail "lost server: status $X11_STATUS, want 69"
expect_file "lost server" "$X11_TMP/lost.gif" 640x480
expect_file "lost server" "$X11_TMP/lost.png" 640x480
echo "PASS"
