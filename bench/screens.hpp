// The screen the presenter's benchmarks convert: lines and bars of every
// colour, drawn through the library with pacing and the trace off.
#pragma once

#include "platform/bgi/graphics.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"

namespace bench {

inline void busy_screen() {
    static bool once = [] {
        platform::trace::to_memory(nullptr);
        platform::trace::close();
        platform::pacing::set_speed(0);
        int d = bgi::DETECT, m = bgi::VGAHI;
        bgi::initgraph(&d, &m, "");
        return true;
    }();
    (void)once;
    bgi::setviewport(0, 0, bgi::getmaxx(), bgi::getmaxy(), 1);
    for (int i = 0; i < 400; ++i) {
        bgi::setcolor(i % 16);
        bgi::line((i * 37) % 640, (i * 91) % 480, (i * 53) % 640, (i * 17) % 480);
        bgi::setfillstyle(bgi::SOLID_FILL, (i * 7) % 16);
        bgi::bar((i * 13) % 600, (i * 29) % 440, (i * 13) % 600 + 20, (i * 29) % 440 + 20);
    }
}

}  // namespace bench
