#include "platform/entry/run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "platform/backends/headless/headless.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/autotype.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/script.hpp"
#include "platform/core/session.hpp"
#include "platform/core/settings.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/console.hpp"
#include "platform/files/file_writer.hpp"
#include "platform/present/keyscript.hpp"
#include "platform/present/shown.hpp"

namespace platform {
namespace {

// --- Signals ---------------------------------------------------------------
// Handlers only store, write to descriptors and send signals: all of it
// async-signal-safe.

std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_devnull = -1;
bool g_terminal[3] = {false, false, false};

// Hangs the user's shell up, as a terminal that went away would.
void hang_up_shell() {
    const int pid = shell_pid();
    if (pid > 0) ::kill(pid, SIGHUP);
}

// The first signal asks the program to end as a quit key would; a second
// one, should the first go unheard (or a shell still runs), ends the
// process the default way, the shell hung up first.
extern "C" void on_quit_signal(int sig) {
    const int saved_errno = errno;  // the interrupted code may be about to read it
    if (sig == SIGHUP) {
        // The terminal is gone: what would have gone to it goes nowhere, so
        // that neither the dump nor a message fails on it.
        for (int fd = 0; fd < 3; ++fd)
            if (g_terminal[fd] && g_devnull >= 0) ::dup2(g_devnull, fd);
        hang_up_shell();
    }
    if (g_signals.fetch_add(1) > 0) {
        hang_up_shell();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        errno = saved_errno;
        return;
    }
    post_quit();
    errno = saved_errno;
}

// A screensaver daemon ends its mode with SIGTERM and expects it gone at
// once. The run has nothing to keep (no sound, no keys), so the process
// ends here; _exit is async-signal-safe.
extern "C" void on_screensaver_term(int) {
    FileWriter::remove_unfinished();
    ::_exit(0);
}

void install_signal_handlers(const Options& o) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);

    if (g_devnull < 0) g_devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) g_terminal[fd] = ::isatty(fd) == 1;

    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
    // A screensaver asked for a picture, a trace or a recording keeps them:
    // its SIGTERM quits as the others do, which takes a few milliseconds.
    if (o.screensaver && o.png.empty() && o.trace.empty() && o.record.empty()) {
        sa.sa_handler = on_screensaver_term;
        ::sigaction(SIGTERM, &sa, nullptr);
    }
}

// --- The run ---------------------------------------------------------------

// What the window or the screensaver shows for a while of the settings
// file's lines left out: the first few, and how many more.
std::string settings_notice(const std::string& path, const std::vector<std::string>& skipped) {
    if (skipped.empty()) return {};
    constexpr std::size_t kShown = 3;
    std::string notice =
        "Settings lines skipped (" + shown(path.substr(path.rfind('/') + 1)) + "):";
    const std::string prefix = shown(path, 0) + ":";
    for (std::size_t i = 0; i < skipped.size() && i < kShown; ++i) {
        std::string line = skipped[i];
        // "PATH:LINE: what" as "line LINE: what"; the file is named above.
        if (line.starts_with(prefix)) line = "line " + line.substr(prefix.size());
        // A 640-pixel output holds 78 of the font's characters.
        constexpr std::size_t kWidest = 76;
        if (line.size() > kWidest) {
            std::size_t cut = kWidest - 3;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
            line = line.substr(0, cut) + "...";
        }
        notice += "\n" + line;
    }
    if (skipped.size() > kShown)
        notice += "\n... and " + std::to_string(skipped.size() - kShown) + " more lines";
    return notice;
}

// --replay: the session's settings in place of the options that decide
// the drawing. Empty, or what stops the run.
std::string take_session(CommandLine& cl, Session& session, const Session* held) {
    Options& o = cl.options;
    for (const char* name : {"keys", "session", "seed", "epoch", "speed", "symmetry", "shape",
                             "cycle-colours", "mix-every", "wipe-every", "adapter"})
        if (cl.has(name))
            return std::string("--") + name + " and --replay together: the session decides";
    if (cl.args.size() > 1) return "a shape argument and --replay together: the session decides";
    if (held) {
        session = *held;
    } else {
        std::string why = session::load(o.replay, session);
        if (!why.empty()) return why;
    }
    const SessionHeader& h = session.header;
    o.seed = h.seed;
    o.epoch = h.epoch;
    o.speed = h.speed;
    o.symmetry = h.symmetry;
    o.cycle_colours_s = h.cycle_colours_s;
    o.mix_every_s = h.mix_every_s;
    o.wipe_every_min = h.wipe_every_min;
    if (o.headless) o.adapter = h.adapter;
    o.title_passes = h.screensaver;
    // A headless replay's default timeout counts from the session's end.
    if (o.headless && !cl.has("timeout")) {
        std::uint64_t last = session.end_us.value_or(0);
        if (!session.events.empty() && session.events.back().at_us > last)
            last = session.events.back().at_us;
        o.timeout_s += static_cast<double>(last) / 1e6;
    }
    cl.args.resize(1);
    cl.args.insert(cl.args.end(), h.args.begin(), h.args.end());
    return {};
}

int print(const std::string& text) {
    // Longer than the buffer, a text is partly written here: keep the reason.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        g_machine.console.stdout_errno = errno;
    return flush_stdout() ? 0 : kExitIoError;
}

bool is_vga(int code) {
    return code == 7 || code == 8;
}

// The program says only "not a VGA"; name the real cause on standard error.
void explain_no_vga() {
    Backend& b = backend();
    const int code = b.display_code();
    if (is_vga(code)) return;
    const std::string reason = b.no_display_reason();
    if (options().headless) {
        std::fprintf(stderr,
                     "belvo: the headless adapter has display code %d, not a VGA (7 or 8)%s%s\n",
                     code, reason.empty() ? "" : ": ", reason.c_str());
    } else if (options().screensaver) {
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

// Without dos::exit: take the window down and keep the trace.
int shut_down(int status) {
    if (!flush_stdout() && status == 0) status = kExitIoError;
    try {
        backend().shutdown(status);
    } catch (...) {}
    if (!trace::close() && status == 0) status = kExitIoError;
    return status;
}

}  // namespace

int run(const std::vector<std::string>& command_line, const RunSetup& setup) {
    // Before any file is opened: a closed standard stream keeps its number.
    if (setup.signals) FileWriter::hold_closed_streams();
    Environment env;
    env.trace = setup.env_trace;
    env.screensaver_window = setup.env_screensaver_window;
    env.browser = setup.browser;
    env.shapes = setup.shapes;
    CommandLine cl = parse_command_line(command_line, env);
    // The settings file, read under the command line: a headless run reads
    // one only when --config names it, so that it stays reproducible. The
    // default file's bad lines are said and left out (nobody typed them, and
    // nobody may see standard error); --config's stop the run.
    std::vector<Setting> settings;
    std::vector<std::string> skipped;
    if (cl.action == CommandLine::Action::Run && !setup.browser && !cl.options.no_config &&
        (!cl.options.config.empty() || !cl.options.headless)) {
        const bool named = !cl.options.config.empty();
        env.settings_path = named ? cl.options.config
                                  : default_settings_path(setup.env_config_home, setup.env_home);
        std::string text, error;
        if (!env.settings_path.empty() &&
            !load_settings_file(env.settings_path, !named, text, error)) {
            std::fprintf(stderr, "belvo: %s\n", error.c_str());
            if (named) return kExitUsage;
            skipped.push_back(error);
        }
        settings = read_settings(text);
        env.settings = &settings;
        env.skip_bad_settings = !named;
        cl = parse_command_line(command_line, env);
        for (const std::string& w : cl.warnings) {
            std::fprintf(stderr, "belvo: %s (line skipped)\n", w.c_str());
            skipped.push_back(w);
        }
    }
    // First of all, so that a closed pipe is reported rather than fatal.
    if (setup.signals) install_signal_handlers(cl.options);
    switch (cl.action) {
        case CommandLine::Action::Help:
            return print(help_text(setup.shapes));
        case CommandLine::Action::Version:
            return print(version_text());
        case CommandLine::Action::Error:
            std::fprintf(stderr, "belvo: %s\n%s\n", cl.error.c_str(), kTryHelp);
            return kExitUsage;
        case CommandLine::Action::Run:
            break;
    }

    // A session to play is read before anything is opened.
    auto replayed = std::make_shared<Session>();
    const bool replaying = !cl.options.replay.empty() || setup.replay;
    if (replaying) {
        const std::string why = take_session(cl, *replayed, setup.replay.get());
        if (!why.empty()) {
            std::fprintf(stderr, "belvo: %s\n", why.c_str());
            return kExitUsage;
        }
    }
    if (!cl.options.session.empty()) {
        const std::string why = session::check_path(cl.options.session);
        if (!why.empty()) {
            std::fprintf(stderr, "belvo: %s\n", why.c_str());
            return kExitUsage;
        }
    }
    Options& options = cl.options;
    set_options(options);
    set_main_window(setup.main_window);
    set_status_source(setup.status);
    set_recorder(nullptr);  // make_backend may install one
    set_start_notice(settings_notice(env.settings_path, skipped));
    if (!options.trace.empty() && !trace::to_file(options.trace)) {
        // A quit while the trace's pipe waited for its reader ends the run
        // before it began, as a quit does.
        if (errno == ENXIO && quit_requested()) {
            std::fprintf(stderr, "belvo: cannot write the trace file %s: %s\n",
                         shown(options.trace, 0).c_str(), trace::reason().c_str());
            return 0;
        }
        std::fprintf(stderr, "belvo: cannot write the trace file %s: %s\n",
                     shown(options.trace, 0).c_str(), trace::reason().c_str());
        return kExitUsage;
    }
    // Nothing played or kept from a run before.
    g_machine.script = {};
    g_machine.recording = {};

    int status = kExitSoftware;
    try {
        // The core writes the picture of --png, for every backend alike.
        std::string png = std::exchange(options.png, {});
        std::unique_ptr<Backend> made = setup.make_backend ? setup.make_backend(options) : nullptr;
        if (!made) {
            options.headless = true;
            std::string unused;  // the script was checked with the options
            made = make_headless_backend(platform::display_options(options), unused);
        }
        options.png = std::move(png);
        set_options(options);
        set_backend(std::move(made));
        pacing::set_speed(options.speed);
        autotype::start(
            {options.cycle_colours_s, options.mix_every_s, options.wipe_every_min * 60});
        if (replaying) {
            clock::replay(replayed);
        } else if (!options.session.empty() || (!options.headless && !options.screensaver)) {
            // A window or a page keeps its session for Ctrl+F9 (and the page's
            // link); --session keeps any run's.
            session::start(options, std::vector<std::string>(cl.args.begin() + 1, cl.args.end()),
                           backend().virtual_clock());
        }
        if (!options.headless) {
            // A real-time backend: the core types the script and keeps the time.
            std::vector<ScriptedKey> keys;
            parse_key_script(options.keys, keys);  // checked with the options
            std::optional<double> timeout;
            if (cl.has("timeout")) timeout = options.timeout_s;
            script::play(std::move(keys), timeout);
        }

        // The program's own main gets argv[0] and its arguments,
        // null-terminated as C requires.
        std::vector<char*> args;
        for (std::string& a : cl.args) args.push_back(a.data());
        args.push_back(nullptr);
        status = setup.program(static_cast<int>(cl.args.size()), args.data());
        return shut_down(status);
    } catch (const platform::ProcessExit& e) {
        status = e.status;
    } catch (const std::bad_alloc&) {
        std::fputs("belvo: out of memory\n", stderr);
        return shut_down(kExitSoftware);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "belvo: internal error: %s\n", e.what());
        return shut_down(kExitSoftware);
    }
    if (setup.not_vga_status && status == *setup.not_vga_status) explain_no_vga();
    trace::close();
    return status;
}

std::vector<std::string> command_line(int argc, char** argv) {
    std::vector<std::string> line;
    for (int i = 0; i < argc; ++i) line.push_back(argv[i] ? argv[i] : "");
    if (line.empty()) line.push_back("belvo");
    return line;
}

}  // namespace platform
