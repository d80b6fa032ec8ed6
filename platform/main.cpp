// The process entry: options, trace, signals and backend, then the program.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/backends/sdl/window.hpp"
#include "platform/backends/x11/screensaver.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/options.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/console.hpp"

namespace {

std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first signal asks the program to end as a quit key would; a second
// one, should the first go unheard, ends the process the default way.
extern "C" void on_quit_signal(int sig) {
    if (g_signals.fetch_add(1) > 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    platform::post_quit();
}

// A screensaver daemon ends its hack with SIGTERM and expects it gone at
// once. The run has nothing to keep (no sound, no keys, the picture only on
// F), so the process ends here; _exit is async-signal-safe.
extern "C" void on_screensaver_term(int) {
    _exit(0);
}

void install_signal_handlers(bool screensaver) {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    if (screensaver) sa.sa_handler = on_screensaver_term;
    sigaction(SIGTERM, &sa, nullptr);
}

bool is_vga(int code) {
    return code == 7 || code == 8;
}

// Status 6 says only "not a VGA"; name the real cause on standard error.
void explain_no_vga() {
    platform::Backend& b = platform::backend();
    const int code = b.display_code();
    if (is_vga(code)) return;
    const std::string reason = b.no_display_reason();
    if (platform::options().headless) {
        std::fprintf(stderr,
                     "belvo: the headless adapter has display code %d, not a VGA (7 or 8)%s%s\n",
                     code, reason.empty() ? "" : ": ", reason.c_str());
    } else if (platform::options().screensaver) {
        std::fprintf(stderr, "belvo: cannot draw as a screensaver: %s\n",
                     reason.empty() ? "no usable X window" : reason.c_str());
    } else if (!reason.empty()) {
        std::fprintf(stderr, "belvo: no display (%s); use --headless to run without one\n",
                     reason.c_str());
    } else {
        std::fprintf(stderr,
                     "belvo: no VGA display (display code %d); use --headless to run without one\n",
                     code);
    }
}

// Without dos::exit: take the window down and keep the trace. A trace that
// could not be written turns success into 74.
int shut_down(int status) {
    std::fflush(stdout);
    try {
        platform::backend().shutdown(status);
    } catch (...) {}
    if (!platform::trace::close() && status == 0) status = 74;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    platform::CommandLine cl = platform::parse_command_line(argc, argv, std::getenv("BELVO_TRACE"));
    platform::apply_screensaver_window(std::getenv("XSCREENSAVER_WINDOW"), cl);
    switch (cl.action) {
        case platform::CommandLine::Action::Help:
            std::fputs(platform::help_text().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case platform::CommandLine::Action::Version:
            std::fputs(platform::version_text().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case platform::CommandLine::Action::Error:
            std::fprintf(stderr, "belvo: %s\n%s\n", cl.error.c_str(),
                         platform::usage_line().c_str());
            return platform::kExitUsage;
        case platform::CommandLine::Action::Run:
            break;
    }

    platform::Options& options = cl.options;
    platform::set_options(options);
    if (!options.trace.empty() && !platform::trace::to_file(options.trace)) {
        std::fprintf(stderr, "belvo: cannot write the trace file %s: %s\n%s\n",
                     options.trace.c_str(), std::strerror(errno), platform::usage_line().c_str());
        return platform::kExitUsage;
    }

    install_signal_handlers(options.screensaver);

    int status = platform::kExitSoftware;
    try {
        std::unique_ptr<platform::Backend> backend;
        if (options.screensaver) {
            backend = platform::make_screensaver_backend(options);
        } else if (!options.headless) {
            backend = platform::make_sdl_backend(options);
            if (!backend) {
                std::fputs("belvo: no window backend in this build; running headless\n", stderr);
                options.headless = true;
                platform::set_options(options);
            }
        }
        if (!backend) {
            std::string error;
            backend = platform::make_headless_backend(options, error);
            if (!backend) {
                std::fprintf(stderr, "belvo: %s\n%s\n", error.c_str(),
                             platform::usage_line().c_str());
                return platform::kExitUsage;
            }
        }
        platform::set_backend(std::move(backend));
        platform::pacing::set_speed(options.speed);

        // The program's own main gets argv[0] and the arguments that are
        // not options, null-terminated as C requires.
        std::vector<char*> args;
        for (std::string& a : cl.args) args.push_back(a.data());
        args.push_back(nullptr);
        status = belvo::main(static_cast<int>(cl.args.size()), args.data());
        return shut_down(status);
    } catch (const dos::ProcessExit& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        std::fputs("belvo: out of memory\n", stderr);
        shut_down(platform::kExitSoftware);
        return platform::kExitSoftware;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "belvo: internal error: %s\n", e.what());
        shut_down(platform::kExitSoftware);
        return platform::kExitSoftware;
    }
    if (status == 6) explain_no_vga();
    if (!platform::trace::close() && status == 0) status = 74;
    return status;
}
