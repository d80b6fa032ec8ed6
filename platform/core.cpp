#include "platform/core.hpp"

#include <atomic>
#include <cstdio>
#include <deque>

#include "platform/backend_headless.hpp"
#include "platform/console.hpp"
#include "platform/core_internal.hpp"
#include "platform/pacing.hpp"

namespace platform {
namespace {

Options g_options;
std::unique_ptr<Backend> g_backend;
std::deque<std::uint8_t> g_keys;
// Set from signal handlers: nothing but a lock-free store happens there.
std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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
    core::reset_console();
    pacing::reset();
    static const Vga fresh{};
    vga() = fresh;
}

namespace core {

bool has_key() {
    return !g_keys.empty();
}

std::uint8_t pop_key() {
    const std::uint8_t c = g_keys.front();
    g_keys.pop_front();
    return c;
}

}  // namespace core

}  // namespace platform
