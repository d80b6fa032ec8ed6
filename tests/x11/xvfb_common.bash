# Shared by the X11 scripts: a private Xvfb display, waiting helpers and a
# tiny Xlib client that reads a window's pixels and asks a window to close
# the way a window manager's close button does (WM_DELETE_WINDOW; xdotool's
# windowclose destroys the window instead). Sourced, not run: CTest only
# runs the *.sh files.

x11_skip() {
    echo "SKIP: $*"
    exit 0
}

x11_fail() {
    echo "FAIL: $*" >&2
    [ -n "${X11_LOG:-}" ] && [ -s "$X11_LOG" ] && sed 's/^/  belvo: /' "$X11_LOG" >&2
    exit 1
}

# x11_start: sets DISPLAY, X11_TMP and X11_LOG; everything is cleaned up at
# exit. X11_SCREEN=WxHxD gives another screen than 1280x1024x24.
x11_start() {
    command -v Xvfb >/dev/null || x11_skip "Xvfb is not installed"
    command -v xdotool >/dev/null || x11_skip "xdotool is not installed"
    X11_TMP=$(mktemp -d)
    X11_LOG=$X11_TMP/belvo.err
    X11_XVFB_PID=
    X11_APP_PID=
    trap x11_cleanup EXIT
    x11_build_tool
    Xvfb -displayfd 3 -screen 0 "${X11_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$X11_TMP/display" \
        2>"$X11_TMP/xvfb.log" &
    X11_XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
        [ -s "$X11_TMP/display" ] && break
        sleep 0.05
    done
    [ -s "$X11_TMP/display" ] || x11_fail "Xvfb did not start: $(cat "$X11_TMP/xvfb.log")"
    export DISPLAY=":$(head -n1 "$X11_TMP/display")"
    # A sanitizer build reports what libdbus (through SDL's input method
    # support) and Mesa's GLX (the renderer probe) keep until the process
    # ends; those are not the program's leaks. Naming Mesa's frames needs the
    # slow unwinder, which deadlocks in llvmpipe's JIT: when GL really draws
    # (BELVO_RENDERER=accelerated) leaks are not checked at all.
    printf 'leak:libdbus-1.so\nleak:libGLX_mesa.so\n' >"$X11_TMP/lsan.supp"
    local lsan="suppressions=$X11_TMP/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0"
    [ "${BELVO_RENDERER:-}" = accelerated ] && lsan=detect_leaks=0
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}$lsan"
    # No sound card is needed: SDL's dummy driver keeps the audio path running.
    export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
}

x11_cleanup() {
    [ -n "$X11_APP_PID" ] && kill -KILL "$X11_APP_PID" 2>/dev/null && wait "$X11_APP_PID" 2>/dev/null
    [ -n "$X11_XVFB_PID" ] && kill "$X11_XVFB_PID" 2>/dev/null && wait "$X11_XVFB_PID" 2>/dev/null
    [ -n "$X11_TMP" ] && rm -rf "$X11_TMP"
}

# x11_run ARGS...: starts the program in the background (X11_APP_PID).
x11_run() {
    "$@" >"$X11_TMP/belvo.out" 2>"$X11_LOG" &
    X11_APP_PID=$!
}

# x11_on_terminal BELVO KEYS [OPTIONS...]: starts BELVO --mute --seed 1 with
# the key script and the options on a terminal of its own (script(1)), as
# from a shell, with USER_SHELL (when set) as its $SHELL. Its output is
# recorded in $X11_TMP/typescript; once its window shows, PID is its pid.
x11_on_terminal() {
    local belvo=$1 keys=$2
    shift 2
    rm -f "$X11_TMP/pid" "$X11_TMP/typescript"
    # A script that notes its pid and becomes belvo: the pid is belvo's.
    {
        echo '#!/bin/bash'
        echo "echo \$\$ >'$X11_TMP/pid'"
        [ -n "${USER_SHELL:-}" ] && printf 'export SHELL=%q\n' "$USER_SHELL"
        printf 'exec'
        printf ' %q' "$belvo" --mute --seed 1 --keys "$keys" "$@"
        echo
    } >"$X11_TMP/run"
    chmod +x "$X11_TMP/run"
    x11_run script -qefc "$X11_TMP/run" "$X11_TMP/typescript"
    local i
    for i in $(seq 1 200); do
        [ -s "$X11_TMP/pid" ] && break
        sleep 0.05
    done
    PID=$(cat "$X11_TMP/pid" 2>/dev/null)
    [ -n "$PID" ] || x11_fail "belvo did not start on a terminal"
    x11_window >/dev/null || x11_fail "no window named Belvo"
}

# x11_window: waits for the visible window named Belvo and prints its id.
x11_window() {
    local i id
    for i in $(seq 1 200); do
        id=$(xdotool search --onlyvisible --name '^Belvo$' 2>/dev/null | head -n1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$X11_APP_PID" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# x11_past_title: waits for the window (its id in win), moves it to the
# screen's top left, waits for the title screen there and types 2 past it,
# then gives the patterns a second to start.
x11_past_title() {
    win=$(x11_window) || x11_fail "no window named Belvo"
    xdotool windowfocus --sync "$win"
    xdotool windowmove --sync "$win" 0 0
    x11_expect_pixel "$win" "title screen's frame" 0 0 ffff55
    xdotool key 2
    sleep 1
}

# x11_size WINDOW: prints WIDTHxHEIGHT.
x11_size() {
    xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: *//p'
}

# x11_wait_size WINDOW SIZE: waits until the window has that size.
x11_wait_size() {
    local i
    for i in $(seq 1 100); do
        [ "$(x11_size "$1")" = "$2" ] && return 0
        sleep 0.05
    done
    return 1
}

# x11_wait_exit SECONDS: waits for the program to end; sets X11_STATUS to
# its exit status, or to "timeout".
x11_wait_exit() {
    local i n=$(($1 * 20))
    X11_STATUS=timeout
    for i in $(seq 1 $n); do
        if ! kill -0 "$X11_APP_PID" 2>/dev/null; then
            X11_STATUS=0
            wait "$X11_APP_PID" || X11_STATUS=$?
            X11_APP_PID=
            return 0
        fi
        sleep 0.05
    done
}

# x11_expect_pixel WINDOW NAME X Y RRGGBB: waits until the window shows that
# colour there; fails naming NAME.
x11_expect_pixel() {
    local i got=
    for i in $(seq 1 100); do
        got=$(x11_tool pixel "$1" "$3" "$4")
        [ "$got" = "$5" ] && return 0
        got=${got:-nothing}
        sleep 0.05
    done
    x11_fail "$2: pixel $3,$4 is $got, want $5 (window $(x11_size "$1"))"
}

# x11_tool close WINDOW | pixel WINDOW X Y | wm: a small Xlib client, built
# by x11_start. "close" is the close button (WM_PROTOCOLS /
# WM_DELETE_WINDOW); "pixel" prints the colour at X, Y of the window as
# rrggbb; "wm" is a window manager that knows only fullscreen
# (_NET_WM_STATE_FULLSCREEN), prints "ready" and runs until killed.
x11_tool() {
    "$X11_TMP/x11tool" "$@"
}

x11_build_tool() {
    local tool=$X11_TMP/x11tool
    if [ ! -x "$tool" ]; then
        local cc c
        for c in "${CC:-}" cc gcc g++; do
            [ -n "$c" ] && command -v "$c" >/dev/null && cc=$c && break
        done
        [ -n "${cc:-}" ] || x11_skip "no C compiler for the Xlib helper"
        "$cc" -x c -o "$tool" - -lX11 <<'CEOF' || x11_skip "cannot build the Xlib helper (libx11-dev)"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static int quiet(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    exit(1);
}
static int ignore(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}
static int fullscreen(Display* d, Window w, Atom state, Atom fs) {
    Atom type;
    int format, found = 0;
    unsigned long n, after, i;
    unsigned char* data = NULL;
    if (XGetWindowProperty(d, w, state, 0, 32, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success && data) {
        for (i = 0; i < n; ++i) found |= ((Atom*)data)[i] == fs;
        XFree(data);
    }
    return found;
}
static void set_fullscreen(Display* d, Window w, int on, Atom state, Atom fs, XRectangle* saved) {
    if (on) {
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return;
        saved->x = x, saved->y = y, saved->width = width, saved->height = height;
        int s = DefaultScreen(d);
        XMoveResizeWindow(d, w, 0, 0, DisplayWidth(d, s), DisplayHeight(d, s));
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&fs, 1);
    } else {
        XMoveResizeWindow(d, w, saved->x, saved->y, saved->width, saved->height);
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, NULL, 0);
    }
}
static int wm(Display* d) {
    XSetErrorHandler(ignore);
    Window root = DefaultRootWindow(d);
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom fs = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    Window me = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(d, root, check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&me, 1);
    XChangeProperty(d, me, check, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&me, 1);
    XChangeProperty(d, me, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    (unsigned char*)"x11tool", 7);
    Atom list[2] = {state, fs};
    XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, (unsigned char*)list, 2);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    XRectangle saved = {0, 0, 640, 480};
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
            Window w = e.xmaprequest.window;
            if (fullscreen(d, w, state, fs)) set_fullscreen(d, w, 1, state, fs, &saved);
            XMapWindow(d, w);
        } else if (e.type == ConfigureRequest) {
            XConfigureRequestEvent* c = &e.xconfigurerequest;
            XWindowChanges ch;
            ch.x = c->x, ch.y = c->y, ch.width = c->width, ch.height = c->height;
            ch.border_width = c->border_width, ch.sibling = c->above, ch.stack_mode = c->detail;
            XConfigureWindow(d, c->window, c->value_mask, &ch);
        } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                   ((Atom)e.xclient.data.l[1] == fs || (Atom)e.xclient.data.l[2] == fs)) {
            Window w = e.xclient.window;
            const int now = fullscreen(d, w, state, fs);
            const long action = e.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
            const int on = action == 2 ? !now : action == 1;
            if (on != now) set_fullscreen(d, w, on, state, fs, &saved);
        }
        XFlush(d);
    }
}
int main(int argc, char** argv) {
    XSetErrorHandler(quiet);
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 2) return 2;
    if (strcmp(argv[1], "wm") == 0) return wm(d);
    if (argc < 3) return 2;
    Window w = (Window)strtoul(argv[2], NULL, 0);
    if (strcmp(argv[1], "close") == 0) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    } else if (strcmp(argv[1], "pixel") == 0 && argc == 5) {
        XImage* im = XGetImage(d, w, atoi(argv[3]), atoi(argv[4]), 1, 1, AllPlanes, ZPixmap);
        if (!im) return 1;
        printf("%06lx\n", XGetPixel(im, 0, 0) & 0xFFFFFFUL);
        XDestroyImage(im);
    } else {
        return 2;
    }
    XCloseDisplay(d);
    return 0;
}
CEOF
    fi
}

# x11_window_helper: builds the Xlib helper that maps test windows
# (screensaver_window.c) as HELPER, or skips the test without a compiler
# or Xlib's headers. Its windows' processes go into WINDOWS.
x11_window_helper() {
    HELPER=$X11_TMP/screensaver_window
    WINDOWS=()
    "${CC:-cc}" -o "$HELPER" "$(dirname "${BASH_SOURCE[0]}")/screensaver_window.c" -lX11 ||
        x11_skip "cannot build the Xlib helper (libx11-dev)"
}

# x11_new_window W H: maps a window of that size and sets WINDOW to its id.
x11_new_window() {
    "$HELPER" create "$1" "$2" >"$X11_TMP/window" &
    WINDOWS+=($!)
    local i
    for i in $(seq 1 100); do
        WINDOW=$(head -n1 "$X11_TMP/window")
        [ -n "$WINDOW" ] && return 0
        sleep 0.05
    done
    x11_fail "the test window did not appear"
}

# x11_start_wm: starts x11_tool's window manager (fullscreen only) and waits
# until it is ready; it is stopped at exit with the rest.
x11_start_wm() {
    x11_tool wm >"$X11_TMP/wm.out" 2>&1 &
    local wm=$! i
    trap "kill $wm 2>/dev/null; x11_cleanup" EXIT
    for i in $(seq 1 100); do
        grep -q ready "$X11_TMP/wm.out" && return 0
        sleep 0.05
    done
    x11_fail "the window manager did not start"
}
