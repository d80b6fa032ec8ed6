/*
 * Keeps repeating timers in g_machine.autotype, each posting its own key when due. `start` sets
 * the periods and leaves the timers waiting; the first `tick` in the Running phase arms them, and
 * later ones post keys and set the next time.
 */
#include "platform/core/autotype.hpp"

#include <cmath>

#include "platform/core/core.hpp"

namespace platform::autotype {

namespace {

using Timer = Machine::Autotype::Timer;

// Rounded to whole microseconds: 0.25 becomes 250000. Zero and negative both give 0, a timer left
// unarmed.
std::uint64_t us(double seconds) {
    return seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e6)) : 0;
}

}  // namespace

void start(const Every& every) {
    Machine::Autotype& a = g_machine.autotype;
    a = {};
    a.timers[0].period_us = us(every.cycle_s);
    a.timers[1].period_us = us(every.mix_s);
    a.timers[2].period_us = us(every.wipe_s);
    a.on = a.timers[0].period_us || a.timers[1].period_us || a.timers[2].period_us;
}

void detail::tick(std::uint64_t now, Phase phase) {
    if (phase != Phase::Running) return;
    Machine::Autotype& a = g_machine.autotype;
    // The first Running tick only arms, so the first key comes a full period later.
    if (!a.started) {
        a.started = true;
        for (Timer& t : a.timers)
            if (t.period_us) t.next_us = now + t.period_us;
        return;
    }
    for (Timer& t : a.timers) {
        if (now < t.next_us) continue;
        post_key(t.key);
        // Once however late: a key not typed while the machine was busy is
        // not typed twice.
        t.next_us = now + t.period_us;
    }
}

std::uint64_t next_due() {
    std::uint64_t due = kForever;
    const Machine::Autotype& a = g_machine.autotype;
    if (!a.on) return due;
    for (const Timer& t : a.timers)
        if (t.next_us < due) due = t.next_us;
    return due;
}

}  // namespace platform::autotype
