// The SDL2 window backend.
//
// Supports:
// - one window: opened at the default size for the desktop (a whole
//   multiple that fills two thirds of its height, else a sharp 4:3 size in
//   90 % of it; platform/present/window_size.hpp) or --scale N, cut to what
//   fits; the picture fitted to any window size by the shared presenter
//   (platform/present: integer, sharp or nearest, an area average below 1x,
//   the border band, --picture-only), the title following the program's
//   state. Alt+Enter and F11 toggle desktop fullscreen (--fullscreen starts
//   so); on an X server without a window manager the window covers the
//   screen itself. Frames are composed for the size the server gave the
//   window, never for the size asked for.
// - host keys the program never sees (platform/present/host_features.hpp):
//   F9 records, F10 shows the info overlay, F11 fullscreen, F12 saves a
//   screenshot, Ctrl+F11/F12 step the pace slower and faster; notices on
//   the overlay for two seconds (the picture file F saves too,
//   with its whole path; on a first start, without a settings file, one
//   names F10 for five seconds), the run's start-up notice for ten. While
//   the program's shell runs the window says where it is.
// - renderer choice: an accelerated renderer with vsync, unless it turns out
//   to be OpenGL on a software rasteriser (llvmpipe, softpipe, swrast: Xvfb,
//   virtual machines), which costs several times more per frame and starts
//   a pool of threads; then the presenter writes straight into the window's
//   framebuffer (XShm on X11). Without such a framebuffer (Wayland) the GL
//   renderer is used after all. BELVO_RENDERER=software or accelerated
//   overrides the choice. Either way only the rectangles that changed are
//   converted and sent.
// - frames presented only from the program's own calls (one thread), at most
//   once per refresh and only when the VGA or the window changed.
// - keys as DOS keystrokes: printable characters from text input (layout and
//   Shift applied), the rest from key presses: ESC, Enter, Backspace, Tab,
//   Ctrl+letter, and function, cursor and editing keys as 0 + scan code
//   (with Shift, Ctrl and Alt variants of F1..F12, Shift+Tab, and left Alt
//   with a letter or digit). Key repeat repeats.
// - closing the window requests the quit (post_quit), as SIGINT and SIGTERM do.
// - the speaker as a square wave through SDL audio, ramped on and off so it
//   does not click; no audio device or --mute: silent.
// - the program's icon on the window (platform/present/icon.hpp); the
//   desktop's screensaver allowed unless fullscreen or
//   --inhibit-screensaver; what SDL and ALSA's library would say on
//   standard error kept quiet unless BELVO_DEBUG=1.
// - BELVO_SDL_STATS=1 prints frame and latency figures, and whether the
//   desktop's screensaver is held off, at exit.
//
// Not supported: keypad 5 and Ctrl or Alt with other keys as extended keys,
// code-page 437 characters beyond Latin-1, several windows or displays.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// Never null: without a display the backend still exists and reports
// display code 0 with the reason.
std::unique_ptr<Backend> make_sdl_backend(const DisplayOptions& options);

}  // namespace platform
