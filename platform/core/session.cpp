#include "platform/core/session.hpp"

#include <cstdio>
#include <memory>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/files/pngfile.hpp"

namespace platform::session {

namespace {

// The machine's session, by a shorter name.
constexpr Machine::Session& g_session = g_machine.session;

}  // namespace

void play(std::vector<ScriptedKey> keys, std::optional<double> timeout_s) {
    g_session.keys = std::move(keys);
    g_session.next = 0;
    g_session.timeout_s = timeout_s;
    g_session.armed = !g_session.keys.empty() || timeout_s;
    g_session.playing = false;
}

void graphics_begun() {
    if (!g_session.armed) return;
    g_session.armed = false;
    g_session.start = backend().now_us();
    // The timeout is at most a billion seconds: no overflow here.
    g_session.end = g_session.timeout_s
                        ? g_session.start + static_cast<std::uint64_t>(*g_session.timeout_s * 1e6)
                        : kForever;
    g_session.playing = true;
}

void detail::tick(std::uint64_t now) {
    while (g_session.next < g_session.keys.size() &&
           g_session.start + g_session.keys[g_session.next].at_us <= now)
        post_key(g_session.keys[g_session.next++].code);
    if (now >= g_session.end) {
        g_session.end = kForever;  // once: the exit itself runs through here
        char reason[64];
        std::snprintf(reason, sizeof reason, "timeout after %g s", g_session.timeout_s.value_or(0));
        end_run(kExitSoftware, reason);
    }
}

std::uint64_t next_due() {
    if (!g_session.playing) return kForever;
    const std::uint64_t key = g_session.next < g_session.keys.size()
                                  ? g_session.start + g_session.keys[g_session.next].at_us
                                  : kForever;
    return key < g_session.end ? key : g_session.end;
}

void graphics_ending() {
    if (options().png.empty()) return;
    if (!g_session.last_graphics) g_session.last_graphics = std::make_unique<Vga>();
    *g_session.last_graphics = vga();
    g_session.last_graphics->mode = VideoMode::Graphics;
}

void write_picture() {
    const std::string& path = options().png;
    if (path.empty()) return;
    const Vga& now = vga();
    const Vga& shown = now.mode == VideoMode::Graphics || !g_session.last_graphics
                           ? now
                           : *g_session.last_graphics;
    const std::string err = write_screen_png(path, shown);
    if (!err.empty()) {
        std::fprintf(stderr, "belvo: cannot save %s\n", err.c_str());
        fail_exit(kExitIoError);
    }
}
}  // namespace platform::session
