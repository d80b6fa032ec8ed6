// The drawing budget. A period PC drew at a watchable pace; every library
// call charges its cost here and the platform waits when the drawing runs
// ahead of the clock, presenting frames meanwhile.
#pragma once

#include <cstdint>

namespace platform::pacing {

enum class Work {
    Call,       // the fixed cost of one library call
    PlotPixel,  // a pixel written one at a time (lines, arcs, putpixel, text)
    SpanPixel,  // a pixel written in a run (bar, fills, clears, putimage)
    ReadPixel,  // a pixel read (getpixel, getimage, floodfill's scan)
    Poll,       // one keyboard status query
    Sound,      // one speaker programming call
};

void charge(Work work, std::uint32_t count = 1);

// Pace multiplier (0.1 .. 1000); 0 means no pacing at all.
void set_speed(double speed);
double speed();

}  // namespace platform::pacing
