// The Wayland surfaces' buffers are the output's physical pixels at any
// scale, found the best way the compositor allows; a compositor at work is
// covered by tests/wayland/scale.sh.
#include <gtest/gtest.h>

#include <string>

#include "platform/backends/wayland/buffer_size.hpp"

namespace {

using platform::wayland::buffer_size;
using platform::wayland::SurfaceScale;

TEST(WaylandBufferSize, IsTheOutputsPixels) {
    struct Case {
        const char* what;
        SurfaceScale s;
        int w, h, buffer_scale;
        const char* how;
    };
    const Case cases[] = {
        {"scale 1",
         {1920, 1080, true, 0, 1920, 1080, 1920, 1080, false, 1},
         1920,
         1080,
         1,
         "logical"},
        // sway rounds 1.5 up to 2 in wl_output.scale: the mode decides.
        {"scale 1.5",
         {1280, 720, true, 0, 1280, 720, 1920, 1080, false, 2},
         1920,
         1080,
         1,
         "logical"},
        {"scale 2", {960, 540, true, 0, 960, 540, 1920, 1080, false, 2}, 1920, 1080, 1, "logical"},
        // 2560 x 1440 at 1.25 is 2048 x 1152: 1.25 exactly.
        {"scale 1.25",
         {2048, 1152, true, 0, 2048, 1152, 2560, 1440, false, 2},
         2560,
         1440,
         1,
         "logical"},
        // A screen turned a quarter: its mode is wired 1920 x 1080.
        {"turned", {720, 1280, true, 0, 720, 1280, 1920, 1080, true, 2}, 1080, 1920, 1, "logical"},
        // Smaller than the output (a panel's room kept): in proportion.
        {"part", {1280, 690, true, 0, 1280, 720, 1920, 1080, false, 2}, 1920, 1035, 1, "logical"},
        // The fractional scale wins where it is told.
        {"fractional",
         {1280, 720, true, 180, 1280, 720, 1920, 1080, false, 2},
         1920,
         1080,
         1,
         "fractional"},
        {"fractional odd",
         {1366, 768, true, 150, 0, 0, 0, 0, false, 2},
         1708,
         960,
         1,
         "fractional"},
        // Without the viewporter only whole scales can be given.
        {"no viewporter",
         {1280, 720, false, 180, 1280, 720, 1920, 1080, false, 2},
         2560,
         1440,
         2,
         "whole"},
        {"no logical size",
         {1280, 720, true, 0, 0, 0, 1920, 1080, false, 2},
         2560,
         1440,
         2,
         "whole"},
        {"nothing known", {0, 0, false, 0, 0, 0, 0, 0, false, 0}, 1, 1, 1, "whole"},
    };
    for (const Case& c : cases) {
        const platform::wayland::BufferSize b = buffer_size(c.s);
        EXPECT_EQ(b.w, c.w) << c.what;
        EXPECT_EQ(b.h, c.h) << c.what;
        EXPECT_EQ(b.buffer_scale, c.buffer_scale) << c.what;
        EXPECT_NE(std::string(b.how).find(c.how), std::string::npos) << c.what << ": " << b.how;
    }
}

}  // namespace
