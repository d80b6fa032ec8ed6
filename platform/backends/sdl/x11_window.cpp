/*
 * Asks the X server directly about the window, and moves it, through the display and window
 * handles SDL holds. Each call starts with x11_of and returns false, its output argument
 * untouched, when that finds no X11 window. Built without SDL's X11 driver, the same calls are
 * stubs returning false.
 */
#include "platform/backends/sdl/x11_window.hpp"

#include <SDL_syswm.h>

#include <initializer_list>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace platform::sdl {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

bool x11_of(SDL_Window* window, Display*& display, Window& xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    return display && xwindow;
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

// The window a property of `w` names (a WINDOW-typed property), or 0.
Window window_property(Display* display, Window w, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = 0;
    // Xlib delivers format-32 items as longs, so the single item asked for can be read as a whole
    // Window even where longs have 64 bits.
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data && type == XA_WINDOW && format == 32 && n == 1)
        named = *reinterpret_cast<Window*>(data);
    // Xlib may allocate a buffer even when the type or format did not match, so it is freed
    // whatever the checks said.
    if (data) XFree(data);
    return named;
}

}  // namespace

bool x11_window_manager(SDL_Window* window, bool& running) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!x11_of(window, display, xwindow)) return false;
    // EWMH: the root names a window of the manager's that names itself; a
    // stale name left by a manager that ended names a window that is gone.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window wm = window_property(display, DefaultRootWindow(display), check);
    running = false;
    if (wm) {
        // Errors of earlier requests are flushed out to the previous handler before it is
        // replaced.
        XSync(display, False);
        auto* const previous = XSetErrorHandler(ignore_errors);
        // A live manager's window holds its own id: root names 0x400001, and 0x400001 names
        // 0x400001. For a destroyed window the query raises BadWindow, which Xlib's default
        // handler would answer by ending the process; ignored, it yields 0.
        running = window_property(display, wm, check) == wm;
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    return true;
}

bool x11_window_place(SDL_Window* window, WindowPlace& place) {
    Display* display = nullptr;
    Window xwindow = 0;
    if (!x11_of(window, display, xwindow)) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, xwindow, &a)) return false;
    Window child = 0;
    int x = a.x, y = a.y;
    // The attributes give x and y relative to the parent, which may be a manager's frame: a window
    // at 4,24 in a frame at 100,80 is at 104,104 on the root.
    XTranslateCoordinates(display, xwindow, a.root, 0, 0, &x, &y, &child);
    place = {x, y, a.width, a.height};
    return true;
}

bool x11_move_resize(SDL_Window* window, const WindowPlace& place) {
    Display* display = nullptr;
    Window xwindow = 0;
    // X rejects a zero size, and a negative one would turn huge in the unsigned casts.
    if (!x11_of(window, display, xwindow) || place.w < 1 || place.h < 1) return false;
    XMoveResizeWindow(display, xwindow, place.x, place.y, static_cast<unsigned>(place.w),
                      static_cast<unsigned>(place.h));
    XRaiseWindow(display, xwindow);
    XSync(display, False);
    return true;
}

bool x11_no_direct_gl(SDL_Window* window) {
    Display* display = nullptr;
    Window w = 0;
    if (!x11_of(window, display, w)) return false;
    int opcode = 0, event = 0, error = 0;
    // One extension found settles it; false therefore also covers a window not on X11.
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(display, name, &opcode, &event, &error)) return false;
    return true;
}

#else

bool x11_window_manager(SDL_Window*, bool&) {
    return false;
}
bool x11_window_place(SDL_Window*, WindowPlace&) {
    return false;
}
bool x11_move_resize(SDL_Window*, const WindowPlace&) {
    return false;
}
bool x11_no_direct_gl(SDL_Window*) {
    return false;
}

#endif

}  // namespace platform::sdl
