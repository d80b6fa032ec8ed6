// What SDL does not say about its window on an X server: whether a window
// manager runs (without one nobody carries out a fullscreen request, and
// SDL still reports the size asked for), the size the server really gave
// the window, and placing it there ourselves. Every call does nothing and
// returns false where the window is not on X11.
#pragma once

#include <SDL.h>

namespace platform::sdl {

struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
};

// Whether an EWMH window manager runs on the window's display.
bool x11_window_manager(SDL_Window* window, bool& running);

// The window's place and size as the server has them.
bool x11_window_place(SDL_Window* window, WindowPlace& place);

// Moves and resizes the window there and waits until the server did it.
bool x11_move_resize(SDL_Window* window, const WindowPlace& place);

// Whether OpenGL in the window could only be indirect (through the server,
// a software rasteriser there): its server offers none of the extensions
// direct rendering needs (DRI3, DRI2, NVIDIA's NV-GLX), as Xvfb, Xvnc and
// a display forwarded over ssh do not.
bool x11_no_direct_gl(SDL_Window* window);

}  // namespace platform::sdl
