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
    platform::RunSetup setup;
    setup.program = belvo::main;
    setup.make_backend = [](platform::Options& options) {
        return platform::make_web_backend(options, main_window);
    };
    setup.browser = true;
    const int status = platform::run(platform::command_line(argc, argv), setup);
    std::fflush(stdout);
    std::fflush(stderr);
    web_finished(status);
    return status;
}
