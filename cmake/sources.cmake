# The source lists, by name, shared by the native and the browser builds:
# one list for each layer of cmake/layers.md, BELVO_<LAYER>_SOURCES.

# The VGA and drawing into it.
set(BELVO_PIXELS_SOURCES
  platform/bgi/marks.cpp
  platform/bgi/raster.cpp
  platform/bgi/screen_changes.cpp
  platform/bgi/text.cpp)

# Writing files (whole, through a temporary file and a rename), with the
# faults the tests ask for, and PNG pictures (in the browser build only the
# refusal: the page makes its own from the canvas).
set(BELVO_FILES_SOURCES
  platform/files/faults.cpp
  platform/files/file_writer.cpp
  platform/files/small_file.cpp
  platform/files/user_dirs.cpp)
set(BELVO_PNG_SOURCES
  platform/files/pngfile.cpp)
set(BELVO_PNG_WEB_SOURCES
  platform/files/pngfile_web.cpp)

# What the backends share: the screen fitted, scaled and converted, the
# overlay, the icon, the PC's key bytes, key scripts, text as messages show it.
set(BELVO_PRESENT_SOURCES
  platform/present/fit.cpp
  platform/present/flash.cpp
  platform/present/host_features.cpp
  platform/present/icon.cpp
  platform/present/keyscript.cpp
  platform/present/session_file.cpp
  platform/present/overlay.cpp
  platform/present/pace.cpp
  platform/present/page_address.cpp
  platform/present/pc_keys.cpp
  platform/present/presenter.cpp
  platform/present/saver_text.cpp
  platform/present/scaler.cpp
  platform/present/shown.cpp
  platform/present/window_size.cpp)

# The machine core: state, pacing, options, the session, the trace, the exit.
set(BELVO_CORE_SOURCES
  platform/core/autotype.cpp
  platform/core/clock.cpp
  platform/core/core.cpp
  platform/core/end_watch.cpp
  platform/core/machine.cpp
  platform/core/options.cpp
  platform/core/pacing.cpp
  platform/core/screenshot.cpp
  platform/core/script.cpp
  platform/core/session.cpp
  platform/core/settings.cpp
  platform/core/trace.cpp)

# What the program calls: the DOS services and the graphics library.
set(BELVO_CALLS_SOURCES
  platform/dos/bios.cpp
  platform/dos/clib.cpp
  platform/dos/console.cpp
  platform/dos/speaker.cpp
  platform/dos/timer.cpp
  platform/graphics/graphics.cpp)

# Backends.
set(BELVO_HEADLESS_SOURCES
  platform/backends/headless/headless.cpp)
set(BELVO_X11_SOURCES
  platform/backends/x11/lost_display.cpp
  platform/backends/x11/screensaver.cpp)
# The protocols' client code (made by wayland-scanner) is added by the build.
set(BELVO_WAYLAND_SOURCES
  platform/backends/wayland/buffer_size.cpp
  platform/backends/wayland/wayland.cpp)
set(BELVO_SDL_SOURCES
  platform/backends/sdl/frames.cpp
  platform/backends/sdl/keyboard.cpp
  platform/backends/sdl/speaker.cpp
  platform/backends/sdl/stats.cpp
  platform/backends/sdl/video.cpp
  platform/backends/sdl/window.cpp
  platform/backends/sdl/x11_window.cpp
  platform/backends/sdl/x11_connection.cpp)
set(BELVO_WEB_SOURCES
  platform/backends/web/web.cpp)

# Recording the screen as an animated GIF (giflib); not in the browser build.
set(BELVO_RECORD_SOURCES
  platform/record/gif_lzw.cpp
  platform/record/gif_recorder.cpp
  platform/record/recording_backend.cpp)

# The program itself.
set(BELVO_PROGRAM_SOURCES
  control/belvo.cpp
  control/gprintf.cpp
  control/help.cpp
  control/intro.cpp
  control/keys.cpp
  control/panel.cpp
  control/shell.cpp
  control/state.cpp
  control/toolkit.cpp
  effects/beepme.cpp
  effects/bichrome.cpp
  effects/clrwind.cpp
  effects/isvga.cpp
  effects/overscan.cpp
  effects/peep.cpp
  effects/randmpal.cpp
  effects/shiftpal.cpp
  effects/toglscrn.cpp
  effects/twocolor.cpp
  picture/savepic.cpp
  shapes/bar.cpp
  shapes/bows.cpp
  shapes/boxes.cpp
  shapes/butter.cpp
  shapes/circles.cpp
  shapes/curve.cpp
  shapes/ekses.cpp
  shapes/ellipses.cpp
  shapes/fans.cpp
  shapes/frames.cpp
  shapes/houses.cpp
  shapes/lines.cpp
  shapes/poly.cpp
  shapes/quadrant.cpp
  shapes/stars.cpp
  shapes/streaks.cpp
  shapes/tile.cpp
  shapes/vee.cpp
  shapes/wings.cpp)

# The one way into the program, and the two processes' entries.
set(BELVO_ENTRY_SOURCES
  platform/entry/run.cpp)
set(BELVO_MAIN_SOURCES
  platform/entry/main.cpp)
set(BELVO_MAIN_WEB_SOURCES
  platform/entry/main_web.cpp)
