/* Key to screen: types a key into the X server (XTEST, as xdotool does) and
 * times until a region of a window shows different pixels, COUNT times, a
 * pause of PAUSE_MS between. Prints one line: the median, the 90th
 * percentile and the largest delay in milliseconds. The region is read
 * every 250 us (GetImage: what the server shows, not what a client meant).
 *   key_latency WINDOW X Y W H KEYSYM COUNT PAUSE_MS
 * Built by window_cost.sh; Debian has libXtst's library without its header
 * unless libxtst-dev is installed, so its one call is declared here. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern int XTestFakeKeyEvent(Display*, unsigned int, Bool, unsigned long);

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static XImage* grab(Display* d, Window w, int x, int y, int wd, int ht) {
    return XGetImage(d, w, x, y, (unsigned)wd, (unsigned)ht, AllPlanes, ZPixmap);
}

static int same(const XImage* a, const XImage* b) {
    return a && b && a->bytes_per_line == b->bytes_per_line && a->height == b->height &&
           memcmp(a->data, b->data, (size_t)a->bytes_per_line * a->height) == 0;
}

int main(int argc, char** argv) {
    if (argc != 9) {
        fprintf(stderr, "usage: key_latency WINDOW X Y W H KEYSYM COUNT PAUSE_MS\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    const Window w = (Window)strtoul(argv[1], NULL, 0);
    const int x = atoi(argv[2]), y = atoi(argv[3]), wd = atoi(argv[4]), ht = atoi(argv[5]);
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[6]));
    const int count = atoi(argv[7]), pause_ms = atoi(argv[8]);
    if (!code || count < 1) return 2;
    double* ms = calloc((size_t)count, sizeof *ms);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        XImage* before = grab(d, w, x, y, wd, ht);
        if (!before) return 1;
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
        XFlush(d);
        const double t0 = now_ms();
        for (;;) {
            usleep(250);
            XImage* after = grab(d, w, x, y, wd, ht);
            const int changed = after && !same(before, after);
            if (after) XDestroyImage(after);
            const double t = now_ms() - t0;
            if (changed) {
                ms[n++] = t;
                break;
            }
            if (t > 2000) break; /* lost: not counted */
        }
        XDestroyImage(before);
        usleep((useconds_t)pause_ms * 1000 + (useconds_t)(rand() % 17) * 1000);
    }
    if (n == 0) {
        printf("no change seen\n");
        return 1;
    }
    qsort(ms, (size_t)n, sizeof *ms, cmp);
    printf("%5.1f %5.1f %5.1f (%d of %d)\n", ms[n / 2], ms[n * 9 / 10], ms[n - 1], n, count);
    XCloseDisplay(d);
    return 0;
}
