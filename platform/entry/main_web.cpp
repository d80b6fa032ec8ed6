// The browser entry: the page passes its URL parameters as the command
// line; when the program ends, the page shows the status and the output.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/web/web.hpp"
#include "platform/core/options.hpp"
#include "platform/entry/run.hpp"

// clang-format off
EM_JS(void, web_finished, (int status), {
    if (Module.belvoHost) Module.belvoHost.finished(status);
});

// A URL parameter the program does not take: its name, its value and what
// it takes ("a pace 0.1..1000 or max").
EM_JS(void, web_bad_parameter, (const char* name, const char* value, const char* takes), {
    if (Module.belvoHost && Module.belvoHost.badParameter)
        Module.belvoHost.badParameter(UTF8ToString(name), UTF8ToString(value), UTF8ToString(takes));
});
// clang-format on

namespace {

platform::Rect main_window() {
    return platform::Rect::corners(belvo::mwleft, belvo::mwtop, belvo::mwright, belvo::mwbottom);
}

// Each --name=value the page made of a URL parameter, read on its own by
// the command line's own rules: the first one refused goes to the page,
// which says in a sentence what the parameter takes. False then.
bool parameters_ok(const std::vector<std::string>& command_line) {
    platform::Environment env;
    env.browser = true;
    env.shapes = belvo::shapecount;
    for (std::size_t i = 1; i < command_line.size() && command_line[i] != "--"; ++i) {
        const std::string& arg = command_line[i];
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
        if (platform::parse_command_line({command_line[0], arg}, env).action !=
            platform::CommandLine::Action::Error)
            continue;
        const std::string name = arg.substr(2, eq - 2);
        std::string takes;
        for (const platform::OptionRow& row : platform::option_table()) {
            if (name != row.name || !row.value) continue;
            // An empty value is never a valid one: the row says what it expected.
            platform::CommandLine scratch;
            scratch.shapes = env.shapes;
            row.apply("", scratch, takes);
        }
        if (takes.rfind("expected ", 0) == 0) takes.erase(0, 9);
        web_bad_parameter(name.c_str(), arg.substr(eq + 1).c_str(), takes.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The runtime starts with umask 0777, which would leave saved files
    // unreadable even to the page.
    ::umask(022);
    const std::vector<std::string> command_line = platform::command_line(argc, argv);
    if (!parameters_ok(command_line)) {
        web_finished(platform::kExitUsage);
        return platform::kExitUsage;
    }
    platform::RunSetup setup;
    setup.program = belvo::main;
    const belvo::windowrect& w = belvo::mainwindow;
    setup.main_window = platform::Rect::corners(w.left, w.top, w.right, w.bottom);
    setup.shapes = belvo::shapecount;
    setup.not_vga_status = belvo::exitnotvga;
    setup.make_backend = [](platform::Options& options) {
        return platform::make_web_backend(platform::display_options(options), main_window);
    };
    setup.browser = true;
    const int status = platform::run(command_line, setup);
    std::fflush(stdout);
    std::fflush(stderr);
    web_finished(status);
    return status;
}
