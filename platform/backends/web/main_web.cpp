// The browser entry: the page passes its URL parameters as the command
// line; when the program ends, the page shows the status and the output.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/web/web.hpp"
#include "platform/core/run.hpp"

// clang-format off
EM_JS(void, web_finished, (int status), {
    if (Module.belvoHost) Module.belvoHost.finished(status);
});
// clang-format on

namespace {

platform::ScreenRect main_window() {
    return {belvo::mwleft, belvo::mwtop, belvo::mwright, belvo::mwbottom};
}

}  // namespace

int main(int argc, char** argv) {
    // The runtime starts with umask 0777, which would leave saved files
    // unreadable even to the page.
    ::umask(022);
    std::vector<std::string> command_line;
    for (int i = 0; i < argc; ++i) command_line.push_back(argv[i] ? argv[i] : "");
    if (command_line.empty()) command_line.push_back("belvo");
    platform::RunSetup setup;
    setup.program = belvo::main;
    // Where start-up puts the main window at 640 x 480: inside the screen's
    // frame, square, left of the panel (columns 1..479, rows 1..478).
    setup.main_window = {1, 1, 479, 478};
    setup.make_backend = [](platform::Options& options) {
        return platform::make_web_backend(options, main_window);
    };
    setup.browser = true;
    const int status = platform::run(command_line, setup);
    std::fflush(stdout);
    std::fflush(stderr);
    web_finished(status);
    return status;
}
