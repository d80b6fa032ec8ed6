// What the core does for --keys, --timeout and --png whatever the backend:
// the key script typed against the run's clock, the end of the run after so
// much of it, and the picture of the screen at the exit.
// (The headless backend plays its script and keeps its timeout on its
// virtual clock itself; the core plays them for the real-time backends.)
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/backend.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/machine.hpp"
#include "platform/present/keyscript.hpp"

namespace platform::script {

// Plays keys on the run's clock from the moment graphics first begin
// (the window opens: opening it may take a while, and keys typed before
// the title screen would be lost); with a timeout (seconds) the run ends
// with status 70 that long after that moment.
void play(std::vector<ScriptedKey> keys, std::optional<double> timeout_s);

namespace detail {
void tick(std::uint64_t now);
}  // namespace detail

// Types the keys that are due and ends the run when its time is up.
inline void tick() {
    if (g_machine.script.playing) [[unlikely]]
        detail::tick(clock::now());
}

// The latest time a wait may end at: the next scripted key or the end of
// the run (kForever when there is neither).
std::uint64_t next_due();

// Graphics mode has begun (initgraph, setgraphmode).
void graphics_begun();
// Graphics mode is about to end: --png shows the screen as it last stood
// in graphics.
void graphics_ending();
// At the exit: writes the --png picture; when it cannot be written, says
// why on standard error and the exit status becomes 74.
void write_picture();

}  // namespace platform::script
