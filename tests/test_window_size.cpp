// The window's default size on desktops from a laptop's to a 4K monitor's.
#include <gtest/gtest.h>

#include "platform/present/window_size.hpp"

using platform::present::default_window_size;
using platform::present::Size;

namespace {

TEST(WindowSize, DefaultForTheDesktop) {
    struct Case {
        int w, h;  // the desktop's usable area
        Size want;
    };
    const Case cases[] = {
        // Whole multiples that fill two thirds of the height.
        {1920, 1080, {1280, 960}},
        {1920, 1050, {1280, 960}},  // a panel of 30
        {3840, 2160, {2560, 1920}},
        {1280, 1024, {1280, 960}},
        {800, 600, {640, 480}},
        {640, 480, {640, 480}},
        // Only 1x fits and it is too small: sharp, 90 % of the height.
        {1366, 768, {920, 690}},
        {1366, 740, {888, 666}},
        {1024, 600, {640, 480}},  // 480 fills 80 %
        {2560, 720, {640, 480}},  // exactly two thirds
        {2560, 800, {960, 720}},
        {1000, 1000, {900, 675}},  // 90 % of the width is the bound
        {600, 1200, {540, 405}},
        // Tiny, then nothing known.
        {320, 240, {288, 216}},
        {100, 80, {160, 120}},
        {0, 0, {640, 480}},
    };
    for (const Case& c : cases) {
        const Size got = default_window_size(c.w, c.h);
        EXPECT_EQ(got, c.want) << c.w << " x " << c.h << ": got " << got.w << " x " << got.h;
        EXPECT_EQ(got.w * 3, got.h * 4) << c.w << " x " << c.h << " keeps 4:3";
    }
}

}  // namespace
