// The native process: the window, the screensaver or no display at all.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/backends/sdl/window.hpp"
#include "platform/backends/x11/screensaver.hpp"
#include "platform/core/run.hpp"

namespace {

std::unique_ptr<platform::Backend> make_backend(platform::Options& options) {
    if (options.screensaver) return platform::make_screensaver_backend(options);
    if (!options.headless) {
        if (auto window = platform::make_sdl_backend(options)) return window;
        std::fputs("belvo: no window backend in this build; running headless\n", stderr);
        options.headless = true;
    }
    // The script was checked with the options: it parses.
    std::string unused;
    return platform::make_headless_backend(options, unused);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> command_line;
    for (int i = 0; i < argc; ++i) command_line.push_back(argv[i] ? argv[i] : "");
    if (command_line.empty()) command_line.push_back("belvo");
    platform::RunSetup setup;
    setup.program = belvo::main;
    // Where start-up puts the main window at 640 x 480: inside the screen's
    // frame, square, left of the panel (columns 1..479, rows 1..478).
    setup.main_window = {1, 1, 479, 478};
    setup.make_backend = make_backend;
    setup.env_trace = std::getenv("BELVO_TRACE");
    setup.env_screensaver_window = std::getenv("XSCREENSAVER_WINDOW");
    setup.env_config_home = std::getenv("XDG_CONFIG_HOME");
    setup.env_home = std::getenv("HOME");
    setup.signals = true;
    return platform::run(command_line, setup);
}
