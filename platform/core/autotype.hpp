// Keys the platform types on its own every so often, for a screensaver
// that nobody can type at: `+` every --cycle-colours seconds, `M` every
// --mix-every seconds, `C` every --wipe-every minutes, counted on the
// run's clock from the moment the patterns run. The program takes them
// as it takes any key (a wipe comes after the pass).
#pragma once

#include <cstdint>

#include "platform/backend.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/machine.hpp"

namespace platform::autotype {

struct Every {
    double cycle_s = 0;  // 0: never
    double mix_s = 0;
    double wipe_s = 0;
};

// Starts over with these intervals (nothing typed until the run's phase is
// Running).
void start(const Every& every);

namespace detail {
void tick(std::uint64_t now, Phase phase);
}  // namespace detail

inline void tick(Phase phase) {
    if (g_machine.autotype.on) [[unlikely]]
        detail::tick(clock::now(), phase);
}

// The time the next key is due (kForever when none is): a wait for a key
// ends then.
std::uint64_t next_due();

}  // namespace platform::autotype
