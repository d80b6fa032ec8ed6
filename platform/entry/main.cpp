// The native process: the window, the screensaver or no display at all.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/backends/sdl/window.hpp"
#include "platform/backends/wayland/wayland.hpp"
#include "platform/backends/x11/screensaver.hpp"
#include "platform/core/core.hpp"
#include "platform/entry/program_setup.hpp"
#include "platform/entry/run.hpp"
#include "platform/record/recording_backend.hpp"

namespace {

// --wallpaper and --saver: on the Wayland compositor, or on the X server
// when only DISPLAY is set.
bool on_x11() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    return !(wayland && *wayland) && x && *x;
}

std::unique_ptr<platform::Backend> make_display(platform::Options& options) {
    if (options.wallpaper || options.saver) {
        platform::DisplayOptions d = platform::display_options(options);
        if (!on_x11()) return platform::make_wayland_backend(d);
        // The X11 wallpaper is the root window's screensaver; the saver is
        // a window of the screensaver's own.
        d.root = options.wallpaper;
        return platform::make_screensaver_backend(d);
    }
    if (options.screensaver)
        return platform::make_screensaver_backend(platform::display_options(options));
    if (!options.headless) {
        if (auto window = platform::make_sdl_backend(platform::display_options(options)))
            return window;
        std::fputs("belvo: no window backend in this build; running headless\n", stderr);
        options.headless = true;
    }
    // The script was checked with the options: it parses.
    std::string unused;
    return platform::make_headless_backend(platform::display_options(options), unused);
}

// The recording of the run: --record from the start, F9 in a window.
std::unique_ptr<platform::Backend> make_backend(platform::Options& options) {
    std::unique_ptr<platform::Backend> backend = make_display(options);
    platform::GifRecorder::Options ro;
    ro.fps = options.record_fps;
    ro.speedup = options.record_speedup;
    ro.flash_guard = !options.allow_flashing;
    // What the window shows: the whole screen, or the main window alone.
    const platform::Rect a = platform::show_settings().area;
    ro.source = a;
    platform::RecordingSwitch* recording = platform::add_recording_switch(backend, ro);
    platform::set_recorder(recording);
    if (recording && !options.record.empty()) {
        std::string error;
        // A pipe's reader is waited for until a quit request.
        if (!recording->start(options.record, error))
            platform::report_on_stderr(error);  // the run goes on unrecorded
    }
    return backend;
}

// What the program is doing, read from its own variables as a debugger
// would: the overlay and the window title show it.
platform::ProgramStatus status() {
    platform::ProgramStatus s;
    s.shape = belvo::shape >= 0 && belvo::shape <= belvo::shapecount ? belvo::shape : 0;
    s.routine = belvo::routinenames[s.shape];
    s.locked = belvo::select != 0;
    s.symmetry = belvo::symmetry;
    s.xor_mode = belvo::writemode != 0;
    s.paused = belvo::paused != 0;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    platform::RunSetup setup = platform::program_setup();
    setup.status = status;
    setup.make_backend = make_backend;
    setup.env_trace = std::getenv("BELVO_TRACE");
    setup.env_screensaver_window = std::getenv("XSCREENSAVER_WINDOW");
    setup.env_config_home = std::getenv("XDG_CONFIG_HOME");
    setup.env_home = std::getenv("HOME");
    setup.signals = true;
    return platform::run(platform::command_line(argc, argv), setup);
}
