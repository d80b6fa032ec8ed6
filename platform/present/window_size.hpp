// The window's size when nobody asked for one: big enough to see the
// patterns, never bigger than the desktop.
#pragma once

namespace platform::present {

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

// For a desktop whose usable area (without panels) is w x h: the largest
// whole multiple of 640 x 480 that fits, when its height fills at least two
// thirds of the usable height; else the largest 4:3 size within 90 % of the
// usable area (shown sharp), but no smaller than a quarter of 640 x 480.
// An unknown desktop (w or h below 1) gets 640 x 480.
Size default_window_size(int w, int h);

}  // namespace platform::present
