#include "platform/core/core.hpp"

#include <atomic>
#include <cstdio>
#include <deque>

#include "platform/backends/headless/headless.hpp"
#include "platform/core/core_internal.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/session.hpp"
#include "platform/dos/console.hpp"

namespace platform {
namespace {

Options g_options;
std::unique_ptr<Backend> g_backend;
std::deque<std::uint8_t> g_keys;
// Set from signal handlers: nothing but a lock-free store happens there.
std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_screen_ons = 0;

// Screen-ons of start-up: the title screen shows (1), is cleared (2), and
// the finished screen appears (3).
constexpr int kTitleShown = 1;
constexpr int kStartupDone = 3;

}  // namespace

const Options& options() {
    return g_options;
}
void set_options(const Options& options) {
    g_options = options;
}

void set_backend(std::unique_ptr<Backend> backend) {
    g_backend = std::move(backend);
    pacing::reset();
    core::start_clock();
}

Backend& backend() {
    // Services called before any backend was installed (a tool, a test of
    // a single routine) get a headless one with the options as they stand.
    if (!g_backend) set_backend(make_headless_backend(g_options));
    return *g_backend;
}

bool has_backend() {
    return g_backend != nullptr;
}

void post_key(std::uint8_t code) {
    g_keys.push_back(code);
}
void post_quit() {
    g_quit.store(true);
}
bool quit_requested() {
    return g_quit.load();
}
void drop_keys() {
    g_keys.clear();
}

[[noreturn]] void end_run(int status, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "belvo: %s\n", reason.c_str());
    std::fflush(stderr);
    dos::exit(status);
}

void reset() {
    g_keys.clear();
    g_quit.store(false);
    g_screen_ons = 0;
    core::reset_console();
    pacing::reset();
    session::reset();
    static const Vga fresh{};
    vga() = fresh;
}

namespace core {

bool has_key() {
    return !g_keys.empty();
}

void display_turned_on() {
    ++g_screen_ons;
    if (g_screen_ons == kTitleShown && g_options.screensaver) post_key('\r');
    if (g_screen_ons == kStartupDone && g_options.symmetry)
        post_key(static_cast<std::uint8_t>('0' + *g_options.symmetry));
}

int display_turned_on_count() {
    return g_screen_ons;
}

std::uint8_t pop_key() {
    const std::uint8_t c = g_keys.front();
    g_keys.pop_front();
    return c;
}

}  // namespace core

}  // namespace platform
