// The X connection under an SDL window, kept apart so that Xlib's names
// stay out of the window backend.
#pragma once

struct SDL_Window;

namespace platform::sdl {

// The descriptor of the X connection the window is drawn through; -1 when
// SDL draws it another way (Wayland, KMS).
int x11_connection_fd(SDL_Window* window);

}  // namespace platform::sdl
