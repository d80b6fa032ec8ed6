/* Xlib helper of screensaver.sh, standing in for a screensaver daemon.
 *   screensaver_window create W H    maps a W x H window, prints its id, stays
 *                             until killed
 *   screensaver_window stats ID      prints "W H nonblack far top left hash colours":
 *                             the window's size, its non-black pixels, those
 *                             in its bottom-right quarter, the colours
 *                             (rrggbb) of the middle pixels of its top row
 *                             and left column, a hash of all pixels, and how
 *                             many different colours it shows
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int quiet(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    exit(1);
}

int main(int argc, char** argv) {
    XSetErrorHandler(quiet);
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 3) return 2;
    if (strcmp(argv[1], "create") == 0 && argc == 4) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned)atoi(argv[2]),
                                       (unsigned)atoi(argv[3]), 0, 0, 0);
        XStoreName(d, w, "screensaver-test");
        XMapWindow(d, w);
        XSync(d, False);
        printf("0x%lx\n", (unsigned long)w);
        fflush(stdout);
        for (;;) pause();
    }
    if (strcmp(argv[1], "stats") == 0) {
        Window w = (Window)strtoul(argv[2], NULL, 0);
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return 1;
        XImage* im = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes,
                               ZPixmap);
        if (!im) return 1;
        unsigned long nonblack = 0, far = 0, hash = 5381, colours = 0;
        unsigned char* seen = calloc(1 << 21, 1); /* a bit per 24-bit colour */
        if (!seen) return 1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                unsigned long p = XGetPixel(im, x, y) & 0xFFFFFFUL;
                hash = hash * 33 + p;
                if (!(seen[p >> 3] & (1 << (p & 7)))) {
                    seen[p >> 3] |= (unsigned char)(1 << (p & 7));
                    ++colours;
                }
                if (!p) continue;
                ++nonblack;
                if (x >= a.width / 2 && y >= a.height / 2) ++far;
            }
        printf("%d %d %lu %lu %06lx %06lx %lx %lu\n", a.width, a.height, nonblack, far,
               XGetPixel(im, a.width / 2, 0) & 0xFFFFFFUL,
               XGetPixel(im, 0, a.height / 2) & 0xFFFFFFUL, hash & 0xFFFFFFFFUL, colours);
        free(seen);
        XDestroyImage(im);
        XCloseDisplay(d);
        return 0;
    }
    return 2;
}
