// Starting SDL's video for the window: hints, a display that is really
// there (not SDL's fallback drivers that show nothing), the X connection
// watched, and what SDL and the libraries under it say kept quiet unless
// BELVO_DEBUG=1; which renderers are software rasterisers; the display's
// refresh, the window's size and its icon.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/backend.hpp"
#include "platform/present/window_size.hpp"

namespace platform::sdl {

// SDL's own log goes nowhere.
void quiet_logs();

// Starts the video subsystem; false with the reason. debug lets the
// libraries speak on standard error meanwhile.
bool start_video(Host& host, bool debug, std::string& reason);

// SDL's software renderer, or OpenGL on a software rasteriser (llvmpipe,
// softpipe, swrast), naming the GL renderer in gl_name.
bool software_rasteriser(const SDL_RendererInfo& info, std::string& gl_name);

// Why OpenGL here could only be a software rasteriser, known without
// making a GL context: LIBGL_ALWAYS_SOFTWARE, SDL's software renderer asked
// for (SDL_RENDER_DRIVER), or no GPU device at all (/dev/dri, NVIDIA's
// /dev/nvidia*). Empty where there may be a GPU.
std::string software_gl_reason();

// The window's size: --scale N (scale above 0) when it fits the desktop,
// else the largest multiple that does (said on standard error), or the
// default size for the desktop.
present::Size window_size(int scale);

// The refresh period of the display showing the window (60 Hz when the
// display does not say).
std::uint64_t refresh_us(SDL_Window* window);

// The program's icon for the window manager (_NET_WM_ICON on X11).
void set_icon(SDL_Window* window);

}  // namespace platform::sdl
