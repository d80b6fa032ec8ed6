// The drawing budget. A period PC drew at a watchable pace; every library
// call charges its cost here and the platform waits when the drawing runs
// ahead of the clock, presenting frames meanwhile.
#pragma once

#include <cstdint>

#include "platform/core/machine.hpp"

namespace platform::pacing {

enum class Work {
    Call,       // the fixed cost of one library call
    PlotPixel,  // a pixel written one at a time (lines, arcs, putpixel, text)
    SpanPixel,  // a pixel written in a run (bar, fills, clears, putimage)
    ReadPixel,  // a pixel read (getpixel, getimage, floodfill's scan)
    Poll,       // one keyboard status query
    Sound,      // one speaker programming call
};

namespace detail {
// What each kind of work costs, in picoseconds at the default pace.
extern const std::uint64_t cost_ps[6];
void settle();
}  // namespace detail

// Called once per primitive: it only accumulates, and settles against the
// clock every millisecond or so of drawing time.
inline void charge(Work work, std::uint32_t count = 1) {
    Machine::Pacing& p = g_machine.pacing;
    p.ledger.debt_ps += detail::cost_ps[static_cast<int>(work)] * count;
    if (p.ledger.debt_ps >= p.settle_ps) [[unlikely]]
        detail::settle();
}

// One library call that did `count` units of `work`: both costs in one step
// (putpixel pays it hundreds of millions of times a second).
inline void charge_call(Work work, std::uint32_t count) {
    Machine::Pacing& p = g_machine.pacing;
    p.ledger.debt_ps += detail::cost_ps[static_cast<int>(Work::Call)] +
                        detail::cost_ps[static_cast<int>(work)] * count;
    if (p.ledger.debt_ps >= p.settle_ps) [[unlikely]]
        detail::settle();
}

// While the program writes a file, the pixels it reads are the screen being
// copied into it: one block read, charged by the pixel and not as a call
// each, so a save takes a fraction of a second instead of seconds.
void file_writing(bool begins);
inline bool copying_to_file() {
    return g_machine.pacing.ledger.files_writing > 0;
}

// Settles every unsettled cost now (before a wait, before reading the clock).
void sync();

// The program waited on purpose (a delay, a key): the drawing that follows
// is paced from the clock as it stands, with no credit from before.
void restart_budget();

// Pace multiplier (0.1 .. 1024); 0 means no pacing at all.
void set_speed(double speed);
double speed();

// A virtual clock (headless) has no real time to save: drawing at maximum
// speed still advances it at the default pace, so key scripts and timeouts
// keep their meaning.
void use_virtual_clock(bool on);

// Total work charged since the last reset, in picoseconds at the default
// pace (tells whether anything was drawn between two polls).
std::uint64_t work_mark();

// Microseconds of drawing time the current pace gives this much work.
double drawing_us(std::uint64_t work_ps);

// A new backend's clock: no debt, nothing settled, the budget to be set
// from that clock.
void new_clock();

}  // namespace platform::pacing
