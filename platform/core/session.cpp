#include "platform/core/session.hpp"

#include <cstdio>
#include <memory>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/core_internal.hpp"
#include "platform/core/options.hpp"
#include "platform/files/pngfile.hpp"

namespace platform::session {

namespace detail {
bool playing = false;
}  // namespace detail

namespace {

std::vector<ScriptedKey> g_keys;
std::size_t g_next = 0;
std::uint64_t g_start = 0;
std::uint64_t g_end = kForever;  // backend time the run ends at
std::optional<double> g_timeout_s;
bool g_armed = false;  // to play once graphics begin
std::unique_ptr<Vga> g_last_graphics;

}  // namespace

void play(std::vector<ScriptedKey> keys, std::optional<double> timeout_s) {
    g_keys = std::move(keys);
    g_next = 0;
    g_timeout_s = timeout_s;
    g_armed = !g_keys.empty() || timeout_s;
    detail::playing = false;
}

void graphics_begun() {
    if (!g_armed) return;
    g_armed = false;
    g_start = backend().now_us();
    // The timeout is at most a billion seconds: no overflow here.
    g_end = g_timeout_s ? g_start + static_cast<std::uint64_t>(*g_timeout_s * 1e6) : kForever;
    detail::playing = true;
}

void detail::tick(std::uint64_t now) {
    while (g_next < g_keys.size() && g_start + g_keys[g_next].at_us <= now)
        post_key(g_keys[g_next++].code);
    if (now >= g_end) {
        g_end = kForever;  // once: the exit itself runs through here
        char reason[64];
        std::snprintf(reason, sizeof reason, "timeout after %g s", g_timeout_s.value_or(0));
        end_run(kExitSoftware, reason);
    }
}

std::uint64_t next_due() {
    if (!detail::playing) return kForever;
    const std::uint64_t key = g_next < g_keys.size() ? g_start + g_keys[g_next].at_us : kForever;
    return key < g_end ? key : g_end;
}

void graphics_ending() {
    if (options().png.empty()) return;
    if (!g_last_graphics) g_last_graphics = std::make_unique<Vga>();
    *g_last_graphics = vga();
    g_last_graphics->mode = VideoMode::Graphics;
}

void write_picture() {
    const std::string& path = options().png;
    if (path.empty()) return;
    const Vga& now = vga();
    const Vga& shown = now.mode == VideoMode::Graphics || !g_last_graphics ? now : *g_last_graphics;
    const std::string err = write_screen_png(path, shown);
    if (!err.empty()) {
        std::fprintf(stderr, "belvo: %s\n", err.c_str());
        core::fail_exit(kExitIoError);
    }
}

void reset() {
    g_keys.clear();
    g_next = 0;
    g_end = kForever;
    g_timeout_s.reset();
    g_armed = false;
    detail::playing = false;
    g_last_graphics.reset();
}

}  // namespace platform::session
