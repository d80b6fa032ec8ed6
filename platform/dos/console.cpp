// The console services on the platform core: the keyboard from the key
// queue, the text screen as the terminal Belvo was started from, the shell,
// standard output and the exit.
#include "platform/dos/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/core/autotype.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/core.hpp"
#include "platform/core/end_watch.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/script.hpp"
#include "platform/core/trace.hpp"
#include "platform/files/faults.hpp"
#include "platform/files/file_writer.hpp"

namespace dos {
namespace {

// Empty polls in a row, with nothing drawn in between, after which the
// program is taken to be waiting and the backend may idle.
constexpr int kIdleAfterPolls = 64;

static_assert(platform::Machine::Console::Text{}.mode == C80);

// The machine's console, by a shorter name.
constexpr platform::Machine::Console& g_console = platform::g_machine.console;

}  // namespace

using platform::backend;
using platform::has_key;
using platform::key_read;
using platform::key_seen;
using platform::pop_key;
using platform::service;
using platform::vga;
namespace pacing = platform::pacing;

int kbhit() {
    const bool drew = pacing::work_mark() != g_console.last_poll_mark;
    pacing::charge(pacing::Work::Poll);
    service();
    auto ready = [] {
        if (has_key()) return true;
        if (!platform::quit_requested()) return false;
        if (!g_console.quit_read) return true;
        g_console.quit_read = false;
        return false;
    };
    bool r = ready();
    if (r || drew) g_console.empty_polls = 0;
    if (!r && !platform::quit_requested() && ++g_console.empty_polls >= kIdleAfterPolls) {
        g_console.empty_polls = 0;
        pacing::sync();
        platform::clock::idle();
        pacing::restart_budget();
        service();
        r = ready();
    }
    g_console.last_poll_mark = pacing::work_mark();
    if (r) key_seen();
    if (platform::trace::on()) platform::trace::emitf("kbhit %d", r ? 1 : 0);
    return r ? 1 : 0;
}

int getch() {
    service();
    pacing::sync();
    int c = 27;
    for (;;) {
        if (has_key()) {
            c = pop_key();
            break;
        }
        // A quit request reads as ESC whenever no key waits: a first ESC
        // may only close the help window.
        if (platform::quit_requested()) {
            g_console.quit_read = true;
            break;
        }
        platform::clock::wait_until(
            std::min(platform::script::next_due(), platform::autotype::next_due()), true);
        pacing::restart_budget();
        service();
    }
    key_read();
    if (platform::trace::on()) platform::trace::emitf("getch %d", c);
    return c;
}

void gettextinfo(text_info* r) {
    service();
    if (!r) return;
    int w = 0, h = 0;
    platform::text_size(w, h);
    const auto& t = g_console.text;
    r->winleft = static_cast<unsigned char>(t.left);
    r->wintop = static_cast<unsigned char>(t.top);
    r->winright = static_cast<unsigned char>(t.right ? t.right : w);
    r->winbottom = static_cast<unsigned char>(t.bottom ? t.bottom : h);
    r->attribute = static_cast<unsigned char>(t.attribute);
    r->normattr = 7;
    r->currmode = static_cast<unsigned char>(t.mode);
    r->screenheight = static_cast<unsigned char>(h);
    r->screenwidth = static_cast<unsigned char>(w);
    r->curx = static_cast<unsigned char>(t.curx);
    r->cury = static_cast<unsigned char>(t.cury);
}

namespace {

bool valid_rect(int left, int top, int right, int bottom) {
    int w = 0, h = 0;
    platform::text_size(w, h);
    return left >= 1 && top >= 1 && left <= right && top <= bottom && right <= w && bottom <= h;
}

}  // namespace

int gettext(int left, int top, int right, int bottom, void* destin) {
    service();
    if (platform::fault("gettext")) return 0;
    if (!destin || !valid_rect(left, top, right, bottom)) return 0;
    // The terminal's contents cannot be read back: the saved screen is
    // blank, and restoring it leaves the terminal as the user left it.
    const std::size_t cells =
        static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
    auto* p = static_cast<unsigned char*>(destin);
    for (std::size_t i = 0; i < cells; ++i) {
        p[2 * i] = ' ';
        p[2 * i + 1] = 7;
    }
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
    service();
    if (!source || !valid_rect(left, top, right, bottom)) return 0;
    return 1;
}

void textmode(int newmode) {
    service();
    const int mode = newmode == LASTMODE ? g_console.text.mode : newmode;
    g_console.text = {};
    g_console.text.mode = mode;
}

void window(int left, int top, int right, int bottom) {
    service();
    if (!valid_rect(left, top, right, bottom)) return;
    g_console.text.left = left;
    g_console.text.top = top;
    g_console.text.right = right;
    g_console.text.bottom = bottom;
    g_console.text.curx = g_console.text.cury = 1;
}

void textattr(int newattr) {
    service();
    g_console.text.attribute = newattr & 0xFF;
}

void gotoxy(int x, int y) {
    service();
    int w = 0, h = 0;
    platform::text_size(w, h);
    const int ww = (g_console.text.right ? g_console.text.right : w) - g_console.text.left + 1;
    const int wh = (g_console.text.bottom ? g_console.text.bottom : h) - g_console.text.top + 1;
    if (x < 1 || y < 1 || x > ww || y > wh) return;
    g_console.text.curx = x;
    g_console.text.cury = y;
}

namespace {

// Waits for the shell, keeping the window responsive; what is typed into
// the window meanwhile is dropped. A quit request (the window closed,
// SIGTERM) waits for the shell too: it is the user's, with the user's work
// in it, and is neither killed nor left behind on the terminal; the run
// ends once the user leaves it. (A second signal, or SIGHUP, hangs it up.)
int wait_for_shell(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        backend().service();
        platform::drop_keys();
        timespec t0{}, t1{};
        ::clock_gettime(CLOCK_MONOTONIC, &t0);
        backend().wait_until(backend().now_us() + 10000, false);
        platform::drop_keys();
        ::clock_gettime(CLOCK_MONOTONIC, &t1);
        // A virtual clock waits no real time: sleep for it.
        const long spent_ns = (t1.tv_sec - t0.tv_sec) * 1000000000L + (t1.tv_nsec - t0.tv_nsec);
        if (spent_ns < 5000000L) {
            const timespec rest{0, 10000000L - spent_ns};
            ::nanosleep(&rest, nullptr);
        }
    }
}

}  // namespace

int system(const char* command) {
    if (platform::trace::on()) platform::trace::emit("system " + platform::trace::quote(command));
    service();
#ifdef __EMSCRIPTEN__
    return -1;  // a browser runs no other programs
#endif
    // A quit answered the prompt: no shell for a user who is leaving.
    if (platform::quit_requested()) return -1;
    if (!::isatty(STDIN_FILENO)) return -1;

    const char* env = std::getenv("SHELL");
    const char* shell = env && *env ? env : "/bin/sh";

    // Like the C library's system(): the terminal's interrupt keys belong to
    // the shell while it runs.
    struct sigaction ignore = {};
    struct sigaction old_int = {};
    struct sigaction old_quit = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);
    const bool foreground = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
    std::fflush(stdout);
    std::fflush(stderr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
        // Ignored signals stay ignored across exec: the shell's commands get
        // the ordinary ones (a pipe's reader gone ends the writer).
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        // The shell alone, interactive: no command string ever reaches it.
        char* const argv[] = {const_cast<char*>(shell), nullptr};
        ::execvp(shell, argv);
        ::_exit(127);
    }

    auto restore = [&] {
        if (foreground && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
            struct sigaction old_ttou = {};
            ::sigaction(SIGTTOU, &ignore, &old_ttou);
            ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
            ::sigaction(SIGTTOU, &old_ttou, nullptr);
        }
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGQUIT, &old_quit, nullptr);
    };
    int result = -1;
    if (pid > 0) {
        platform::g_machine.shell_pid.store(pid);
        struct Gone {
            ~Gone() { platform::g_machine.shell_pid.store(0); }
        } gone;
        backend().shell(true);
        struct Back {
            ~Back() { backend().shell(false); }
        } back;
        try {
            result = wait_for_shell(pid);
        } catch (...) {
            // The run is ending (a headless timeout): not before the user's
            // shell has given the terminal back.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            restore();
            throw;
        }
    }
    restore();
    pacing::restart_budget();
    // A quit request that came during the shell gets its full grace now.
    if (g_console.quit_seen) g_console.quit_at = backend().now_us();
    return result;
}

int printf(const char* format, ...) {
    service();
    va_list ap;
    va_start(ap, format);
    const int n = std::vprintf(format, ap);
    va_end(ap);
    if (n < 0) g_console.stdout_errno = errno;
    return n;
}

[[noreturn]] void exit(int status) {
    platform::exit_process(status);
}

}  // namespace dos
