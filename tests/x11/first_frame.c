/* A window's start: runs COMMAND, times until the root window shows the
 * colour RRGGBB at X, Y (read every 250 us with GetImage: what the server
 * shows), lets it run HOLD_MS more, ends it with SIGTERM and prints the
 * delay in milliseconds and the command's peak resident set in MB
 * (wait4's ru_maxrss). "-" when the colour never showed in 5 s.
 *   first_frame X Y RRGGBB HOLD_MS COMMAND...
 * Built by window_start.sh. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int quiet(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: first_frame X Y RRGGBB HOLD_MS COMMAND...\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const unsigned long want = strtoul(argv[3], NULL, 16);
    const int hold_ms = atoi(argv[4]);
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    XSetErrorHandler(quiet);
    const Window root = DefaultRootWindow(d);
    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    double seen = -1;
    while (now_ms() - t0 < 5000) {
        XImage* im = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (im) {
            const unsigned long got = XGetPixel(im, 0, 0) & 0xFFFFFFUL;
            XDestroyImage(im);
            if (got == want) {
                seen = now_ms() - t0;
                break;
            }
        }
        usleep(250);
    }
    usleep((useconds_t)hold_ms * 1000);
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage use;
    if (wait4(pid, &status, 0, &use) != pid) return 1;
    if (seen < 0)
        printf("- %.1f\n", use.ru_maxrss / 1024.0);
    else
        printf("%.1f %.1f\n", seen, use.ru_maxrss / 1024.0);
    XCloseDisplay(d);
    return 0;
}
