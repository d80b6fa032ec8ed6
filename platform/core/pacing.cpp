// The drawing budget.
//
// Costs model a 25 MHz 386 with a 16-bit VGA card, the machine the pictures
// were made on. A full-window figure (shape 23 at step 1: 1912 lines, about
// 680,000 pixels) takes about two seconds:
//   Call       25 us  the library's entry, clipping and set-up of one call
//   PlotPixel  2.85 us  one pixel through the graphics controller: a
//                     read-modify-write of the latches for every point
//   SpanPixel  0.15 us  runs are written 8 pixels per byte write
//   ReadPixel  1 us   four plane reads per pixel
//   Poll       5 us   a keyboard status query through the BIOS
//   Sound      6 us   reprogramming the timer: 4999 calls make a 30 ms chirp
//
// charge() only adds to a debt; settle() turns the debt into a budget on the
// run's clock (platform/core/clock.hpp) and waits when the drawing is ahead
// of it. A budget that falls behind a real clock (a slow host) has the
// run's clock jump up to it, so the drawing never races to catch up. Once a quit is
// requested nothing is waited for: the program is to see the quit at once,
// not after the drawing it has charged (a picture save charges seconds).
#include "platform/core/pacing.hpp"

#include "platform/bgi/vga.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/core.hpp"
#include "platform/core/script.hpp"

namespace platform::pacing {

namespace detail {

constexpr std::uint64_t kPsPerUs = 1000000;

const std::uint64_t cost_ps[6] = {
    25 * kPsPerUs,  // Call
    2850000,        // PlotPixel
    150000,         // SpanPixel
    1 * kPsPerUs,   // ReadPixel
    5 * kPsPerUs,   // Poll
    6 * kPsPerUs,   // Sound
};

}  // namespace detail

namespace {

using detail::kPsPerUs;

// Waits go in steps of at most this much, each after a look at the quit
// request and the run's own time.
constexpr double kStepUs = 100000;

// The machine's pacing, by shorter names.
constexpr Machine::Pacing& g_pacing = g_machine.pacing;
constexpr Machine::Pacing::Ledger& g_ledger = g_machine.pacing.ledger;

static_assert(Machine::Pacing{}.settle_ps == 1000 * kPsPerUs, "a millisecond at the default pace");

// As fast as possible, drawing still moves the run's clock: at the default
// pace on a virtual clock, a little on a real one (which then jumps to the
// real time as the host falls behind).
double rate() {
    if (g_pacing.speed > 0) return g_pacing.speed;
    return g_pacing.virtual_clock ? 1.0 : clock::kMaxPaceRate;
}

void update_threshold() {
    // About a millisecond of clock time between settlements; with no pacing
    // a real clock's run settles a frame's worth of drawing apart.
    const double r = g_pacing.speed > 0 ? g_pacing.speed : g_pacing.virtual_clock ? 1.0 : 16.0;
    const double ps = 1000.0 * static_cast<double>(kPsPerUs) * r;
    g_pacing.settle_ps = static_cast<std::uint64_t>(ps);
}

}  // namespace

void detail::settle() {
    const std::uint64_t work = g_ledger.debt_ps;
    g_ledger.debt_ps = 0;
    g_ledger.settled_ps += work;
    if (g_pacing.settling) return;
    g_pacing.settling = true;
    struct Guard {
        ~Guard() { g_pacing.settling = false; }
    } guard;

    Backend& b = backend();
    const double r = rate();
    if (quit_requested()) {
        clock::service(b);
        return;
    }
    if (clock::check_late()) g_ledger.budget_valid = false;
    const double now = static_cast<double>(clock::now());
    if (!g_ledger.budget_valid || g_ledger.budget_us < now) {
        g_ledger.budget_us = now;
        g_ledger.budget_valid = true;
    }
    g_ledger.budget_us += static_cast<double>(work) / static_cast<double>(kPsPerUs) / r;
    if (g_ledger.budget_us < now + 1) {
        clock::service(b);
        return;
    }
    for (double at = now; g_ledger.budget_us >= at + 1; at = static_cast<double>(clock::now())) {
        if (quit_requested()) {
            g_ledger.budget_valid = false;
            return;
        }
        const double until = g_ledger.budget_us - at > kStepUs ? at + kStepUs : g_ledger.budget_us;
        clock::wait_until(static_cast<std::uint64_t>(until), false);
        script::tick();
    }
}

void file_writing(bool begins) {
    g_ledger.files_writing += begins ? 1 : -1;
}

void sync() {
    if (g_ledger.debt_ps > 0) detail::settle();
}

void restart_budget() {
    g_ledger.budget_valid = false;
}

void set_speed(double speed) {
    if (speed <= 0) {
        g_pacing.speed = 0;
    } else {
        g_pacing.speed = speed < 0.1 ? 0.1 : (speed > 1024 ? 1024 : speed);
    }
    update_threshold();
}

double speed() {
    return g_pacing.speed;
}

void use_virtual_clock(bool on) {
    g_pacing.virtual_clock = on;
    update_threshold();
}

std::uint64_t work_mark() {
    return g_ledger.settled_ps + g_ledger.debt_ps;
}

double drawing_us(std::uint64_t work_ps) {
    const double r = rate();
    return r > 0 ? static_cast<double>(work_ps) / static_cast<double>(kPsPerUs) / r : 0.0;
}

void new_clock() {
    g_ledger = {};
}

}  // namespace platform::pacing
