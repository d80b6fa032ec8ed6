// The one way into the program: the native executable, the browser page and
// the tests all start a run here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/core/core.hpp"
#include "platform/present/session_file.hpp"

namespace platform {

struct RunSetup {
    // The program's own main, and its main window on the screen (what
    // --picture-only shows; unset: the whole screen).
    int (*program)(int argc, char** argv) = nullptr;
    Rect main_window = kWholeScreen;
    // The program's shapes are 1..shapes: what --shape takes and --help says.
    int shapes = 0;
    // The status the program ends with when it finds no VGA: the platform
    // then names the real cause on standard error.
    std::optional<int> not_vga_status;
    // What the program is doing (the overlay and the window title).
    ProgramStatus (*status)() = nullptr;
    // Makes the backend for the parsed options; it may change them (a
    // build without a window runs headless). Unset: the headless backend.
    std::function<std::unique_ptr<Backend>(Options&)> make_backend;
    // BELVO_TRACE and XSCREENSAVER_WINDOW (null when unset).
    const char* env_trace = nullptr;
    const char* env_screensaver_window = nullptr;
    // XDG_CONFIG_HOME and HOME: where the settings file is (null when unset).
    const char* env_config_home = nullptr;
    const char* env_home = nullptr;
    // The browser page: options of the other kinds of run are errors.
    bool browser = false;
    // The native process: SIGTERM, SIGINT, SIGHUP and SIGQUIT quit as ESC
    // does; SIGPIPE and SIGXFSZ are ignored, so that writes fail and say so.
    bool signals = false;
    // A session held in memory to play as --replay plays a file's (the
    // page's link); null: none.
    std::shared_ptr<const Session> replay;
};

// Reads the command line (the program's name first), answers --help,
// --version and usage errors, installs the backend and runs the program
// with its name and the arguments that are not options. Returns the exit
// status: the program's own, 64 (usage), 70 (the platform ended the run or
// failed), 74 (output could not be written).
int run(const std::vector<std::string>& command_line, const RunSetup& setup);

// main's arguments as a command line (the program's name first).
std::vector<std::string> command_line(int argc, char** argv);

}  // namespace platform
