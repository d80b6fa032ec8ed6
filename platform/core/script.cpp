#include "platform/core/script.hpp"

#include <cstdio>
#include <memory>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/core/session.hpp"
#include "platform/files/pngfile.hpp"

namespace platform::script {

namespace {

// The machine's key script, by a shorter name.
constexpr Machine::Script& g_script = g_machine.script;

}  // namespace

void play(std::vector<ScriptedKey> keys, std::optional<double> timeout_s) {
    g_script.keys = std::move(keys);
    g_script.next = 0;
    g_script.timeout_s = timeout_s;
    g_script.armed = !g_script.keys.empty() || timeout_s;
    g_script.playing = false;
}

void graphics_begun() {
    // Opening the window may have taken a while: the run's clock catches
    // up with it (a replay plays the same jump here).
    clock::check_late(0);
    if (!g_script.armed) return;
    g_script.armed = false;
    g_script.start = clock::now();
    // The timeout is at most a billion seconds: no overflow here.
    g_script.end = g_script.timeout_s
                       ? g_script.start + static_cast<std::uint64_t>(*g_script.timeout_s * 1e6)
                       : kForever;
    g_script.playing = true;
}

void detail::tick(std::uint64_t now) {
    while (g_script.next < g_script.keys.size() &&
           g_script.start + g_script.keys[g_script.next].at_us <= now)
        session::typed(clock::now(), g_script.keys[g_script.next++].code);
    if (now >= g_script.end) {
        g_script.end = kForever;  // once: the exit itself runs through here
        char reason[64];
        std::snprintf(reason, sizeof reason, "timeout after %g s", g_script.timeout_s.value_or(0));
        end_run(kExitSoftware, reason);
    }
}

std::uint64_t next_due() {
    if (!g_script.playing) return kForever;
    const std::uint64_t key = g_script.next < g_script.keys.size()
                                  ? g_script.start + g_script.keys[g_script.next].at_us
                                  : kForever;
    return key < g_script.end ? key : g_script.end;
}

void graphics_ending() {
    if (options().png.empty()) return;
    if (!g_script.last_graphics) g_script.last_graphics = std::make_unique<Vga>();
    *g_script.last_graphics = vga();
    g_script.last_graphics->mode = VideoMode::Graphics;
}

void write_picture() {
    const std::string& path = options().png;
    if (path.empty()) return;
    const Vga& now = vga();
    const Vga& shown =
        now.mode == VideoMode::Graphics || !g_script.last_graphics ? now : *g_script.last_graphics;
    const std::string err = write_screen_png(path, shown);
    if (!err.empty()) {
        std::fprintf(stderr, "belvo: cannot save %s\n", err.c_str());
        platform::fail_exit(kExitIoError);
    }
}
}  // namespace platform::script
