#include "platform/core/autotype.hpp"

#include <cmath>

#include "platform/core/core.hpp"

namespace platform::autotype {

namespace detail {
bool on = false;
}  // namespace detail

namespace {

struct Timer {
    std::uint64_t period_us = 0;  // 0: never
    std::uint64_t next_us = kForever;
    std::uint8_t key = 0;
};

Timer g_timers[3];
bool g_started = false;  // the first tick in the Running phase sets the times

std::uint64_t us(double seconds) {
    return seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * 1e6)) : 0;
}

}  // namespace

void start(const Every& every) {
    g_timers[0] = {us(every.cycle_s), kForever, '+'};
    g_timers[1] = {us(every.mix_s), kForever, 'M'};
    g_timers[2] = {us(every.wipe_s), kForever, 'C'};
    g_started = false;
    detail::on = g_timers[0].period_us || g_timers[1].period_us || g_timers[2].period_us;
}

void detail::tick(std::uint64_t now, Phase phase) {
    if (phase != Phase::Running) return;
    if (!g_started) {
        g_started = true;
        for (Timer& t : g_timers)
            if (t.period_us) t.next_us = now + t.period_us;
        return;
    }
    for (Timer& t : g_timers) {
        if (now < t.next_us) continue;
        post_key(t.key);
        // Once however late: a key not typed while the machine was busy is
        // not typed twice.
        t.next_us = now + t.period_us;
    }
}

std::uint64_t next_due() {
    std::uint64_t due = kForever;
    if (!detail::on) return due;
    for (const Timer& t : g_timers)
        if (t.next_us < due) due = t.next_us;
    return due;
}

}  // namespace platform::autotype
