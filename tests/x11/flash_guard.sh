#!/bin/bash
# The window with + held (a key every 33 ms for 5 s): what it shows, read
# back 30 times a second into an animated GIF, has at most three flashes a
# second by belvo-pic --flash-report; with --allow-flashing it has more.
set -u
. "$(dirname "$0")/xvfb_common.bash"
belvo=${1:?usage: flash_guard.sh /path/to/belvo}
pic=$(dirname "$belvo")/belvo-pic
[ -x "$pic" ] || x11_skip "no belvo-pic beside $belvo"
x11_start

# capture WINDOW SECONDS OUT.gif: the window's pixels every 1/30 s, each a
# frame of its own colours, delays from the clock.
capture=$X11_TMP/capture
cc -x c -o "$capture" - -lX11 -lgif <<'CEOF' || x11_skip "cannot build the capture tool (libgif-dev)"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gif_lib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
int main(int argc, char** argv) {
    if (argc != 4) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window w = (Window)strtoul(argv[1], NULL, 0);
    const double seconds = atof(argv[2]);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    const int width = a.width, height = a.height;
    int err = 0;
    GifFileType* gif = EGifOpenFileName(argv[3], false, &err);
    if (!gif) return 1;
    EGifSetGifVersion(gif, true);
    GifColorType black[2] = {{0, 0, 0}, {0, 0, 0}};
    ColorMapObject* global = GifMakeMapObject(2, black);
    EGifPutScreenDesc(gif, width, height, 8, 0, global);
    unsigned char* pixels = malloc((size_t)width * height);
    XImage* images[2] = {NULL, NULL};
    double times[2];
    const double start = now();
    int frames = 0;
    long long shown_cs = 0;
    for (int k = 0;; ++k) {
        const double due = start + k / 30.0;
        while (now() < due) {
            struct timespec s = {0, 1000000};
            nanosleep(&s, NULL);
        }
        const int slot = k & 1;
        images[slot] = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
        times[slot] = now() - start;
        if (!images[slot]) return 1;
        const int last = times[slot] >= seconds;
        if (k > 0) {
            /* The frame before shows until this one was read. */
            XImage* im = images[!slot];
            GifColorType colours[256];
            unsigned long rgb[256];
            int n = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned long p = XGetPixel(im, x, y) & 0xFFFFFF;
                    int i = 0;
                    while (i < n && rgb[i] != p) ++i;
                    if (i == n) {
                        if (n == 256) return 3;
                        rgb[n] = p;
                        colours[n].Red = p >> 16, colours[n].Green = p >> 8 & 255,
                        colours[n].Blue = p & 255;
                        ++n;
                    }
                    pixels[(size_t)y * width + x] = (unsigned char)i;
                }
            int size = 2;
            while (size < n) size *= 2;
            ColorMapObject* map = GifMakeMapObject(size, colours);
            const long long end_cs = (long long)(times[slot] * 100 + 0.5);
            GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, (int)(end_cs - shown_cs),
                                        NO_TRANSPARENT_COLOR};
            shown_cs = end_cs;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
            EGifPutImageDesc(gif, 0, 0, width, height, false, map);
            for (int y = 0; y < height; ++y) EGifPutLine(gif, pixels + (size_t)y * width, width);
            GifFreeMapObject(map);
            XDestroyImage(im);
            ++frames;
        }
        if (last) break;
    }
    EGifCloseFile(gif, &err);
    printf("%d\n", frames);
    return 0;
}
CEOF

# worst GIF: the most flashes in any second.
worst() {
    "$pic" --flash-report "$1" >"$X11_TMP/report" || x11_fail "belvo-pic --flash-report $1 failed"
    sed -n 's/^worst second: \([0-9]*\) .*/\1/p;s/^worst second: no flashes.*/0/p' "$X11_TMP/report"
}

for guard in on off; do
    extra=()
    [ "$guard" = off ] && extra=(--allow-flashing)
    x11_run "$belvo" --scale 1 --mute --seed 1 --no-config "${extra[@]}"
    win=$(x11_window) || x11_fail "no window named Belvo"
    xdotool windowfocus --sync "$win" || x11_fail "cannot focus the window"
    xdotool key Return
    sleep 3  # the screen is built, the patterns run
    xdotool key --delay 33 --repeat 150 plus &
    keys=$!
    frames=$("$capture" "$win" 5 "$X11_TMP/$guard.gif") || x11_fail "capture failed"
    wait "$keys"
    n=$(worst "$X11_TMP/$guard.gif")
    echo "guard $guard: $frames frames read, worst second $n flashes"
    if [ "$guard" = on ]; then
        [ "$n" -le 3 ] || x11_fail "guard on: $n flashes in a second: $(cat "$X11_TMP/report")"
    else
        [ "$n" -gt 3 ] || x11_fail "guard off: only $n flashes in a second: the capture misses them"
    fi
    xdotool key Escape
    x11_wait_exit 10
    [ "$X11_STATUS" = timeout ] && x11_fail "the window did not close"
done
echo PASS
