# The source lists, by name, shared by the native and the browser builds.

# Writing files (whole, through a temporary file and a rename), with the
# fault helper the tests use to make it fail and the machine state that
# keeps its rules, and PNG pictures.
set(BELVO_FILE_SOURCES
  platform/core/faults.cpp
  platform/core/machine.cpp
  platform/files/file_writer.cpp
  platform/files/small_file.cpp
  platform/files/user_dirs.cpp)
set(BELVO_PNG_SOURCES
  platform/files/pngfile.cpp)

# Recording the screen as an animated GIF (giflib); not in the browser build.
set(BELVO_RECORD_SOURCES
  platform/record/gif_lzw.cpp
  platform/record/gif_recorder.cpp
  platform/record/recording_backend.cpp)

# The emulated PC: the graphics library on a software VGA, the DOS services
# and the machine core (state, pacing, options, key scripts, trace, faults)
# with the entry every caller runs the program through.
set(BELVO_MACHINE_SOURCES
  platform/bgi/graphics.cpp
  platform/bgi/marks.cpp
  platform/bgi/raster.cpp
  platform/bgi/screen_changes.cpp
  platform/bgi/text.cpp
  platform/bgi/vga.cpp
  platform/dos/bios.cpp
  platform/dos/clib.cpp
  platform/dos/console.cpp
  platform/dos/speaker.cpp
  platform/dos/timer.cpp
  platform/core/autotype.cpp
  platform/core/core.cpp
  platform/core/end_watch.cpp
  platform/core/keyscript.cpp
  platform/core/options.cpp
  platform/core/pacing.cpp
  platform/core/pc_keys.cpp
  platform/core/run.cpp
  platform/core/screenshot.cpp
  platform/core/session.cpp
  platform/core/settings.cpp
  platform/core/shown.cpp
  platform/core/trace.cpp)

# Presenting the screen: fit, scaling and conversion for the backends that
# show pixels.
set(BELVO_PRESENT_SOURCES
  platform/present/fit.cpp
  platform/present/host_features.cpp
  platform/present/icon.cpp
  platform/present/flash.cpp
  platform/present/overlay.cpp
  platform/present/pace.cpp
  platform/present/presenter.cpp
  platform/present/scaler.cpp
  platform/present/window_size.cpp)

# Backends.
set(BELVO_HEADLESS_SOURCES
  platform/backends/headless/headless.cpp)
set(BELVO_SDL_SOURCES
  platform/backends/sdl/frames.cpp
  platform/backends/sdl/keyboard.cpp
  platform/backends/sdl/speaker.cpp
  platform/backends/sdl/stats.cpp
  platform/backends/sdl/video.cpp
  platform/backends/sdl/window.cpp
  platform/backends/sdl/x11_window.cpp
  platform/backends/sdl/x11_connection.cpp)
set(BELVO_X11_SOURCES
  platform/backends/x11/lost_display.cpp
  platform/backends/x11/screensaver.cpp)
set(BELVO_WEB_SOURCES
  platform/backends/web/main_web.cpp
  platform/backends/web/web.cpp
  platform/backends/web/web_png.cpp)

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
