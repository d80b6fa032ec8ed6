/*
 * Asks SDL for the window's native handles and takes the socket descriptor from Xlib.
 */
#include "platform/backends/sdl/x11_connection.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::sdl {

int x11_connection_fd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL fills the struct only for a caller that states its version first.
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
        info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
#endif
    return -1;
}

}  // namespace platform::sdl
