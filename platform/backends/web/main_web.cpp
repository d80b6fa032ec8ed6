// The browser entry: the page passes its URL parameters as the command
// line; when the program ends, the page shows the status and the output.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/web/web.hpp"
#include "platform/core/core.hpp"
#include "platform/core/options.hpp"
#include "platform/core/pacing.hpp"
#include "platform/dos/console.hpp"

// clang-format off
EM_JS(void, web_finished, (int status), {
    if (Module.belvoHost) Module.belvoHost.finished(status);
});
// clang-format on

namespace {

platform::ScreenRect main_window() {
    return {belvo::mwleft, belvo::mwtop, belvo::mwright, belvo::mwbottom};
}

int run(int argc, char** argv) {
    platform::CommandLine cl = platform::parse_command_line(argc, argv, nullptr);
    switch (cl.action) {
        case platform::CommandLine::Action::Help:
            std::fputs(platform::help_text().c_str(), stdout);
            return 0;
        case platform::CommandLine::Action::Version:
            std::fputs(platform::version_text().c_str(), stdout);
            return 0;
        case platform::CommandLine::Action::Error:
            std::fprintf(stderr, "belvo: %s\n", cl.error.c_str());
            return platform::kExitUsage;
        case platform::CommandLine::Action::Run:
            break;
    }
    const platform::Options& options = cl.options;
    platform::set_options(options);
    try {
        platform::set_backend(platform::make_web_backend(options, main_window));
        platform::pacing::set_speed(options.speed);
        std::vector<char*> args;
        for (std::string& a : cl.args) args.push_back(a.data());
        args.push_back(nullptr);
        const int status = belvo::main(static_cast<int>(cl.args.size()), args.data());
        platform::backend().shutdown(status);
        return status;
    } catch (const dos::ProcessExit& e) {
        return e.status;
    } catch (const std::bad_alloc&) {
        std::fputs("belvo: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "belvo: internal error: %s\n", e.what());
    }
    return platform::kExitSoftware;
}

}  // namespace

int main(int argc, char** argv) {
    // The runtime starts with umask 0777, which would leave saved files
    // unreadable even to the page.
    ::umask(022);
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    web_finished(status);
    return status;
}
