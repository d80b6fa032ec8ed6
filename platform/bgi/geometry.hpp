// Screen geometry the drawing code shares: the bound that keeps coordinates
// far from overflow, the largest ellipse radius, and a rectangle of pixels.
#pragma once

namespace platform {

// Coordinates can be anything an int holds; the arithmetic stays far from
// overflow by bounding them well outside the screen.
inline constexpr int kFar = 1 << 20;
// Ellipse radii are bounded here, far beyond the screen.
inline constexpr int kMaxRadius = 1 << 14;

// Pixels x .. x + w - 1, y .. y + h - 1; empty when w or h is not positive.
// The graphics library thinks in corners, both included (its viewport, its
// clip, what a call marks as changed): corners() makes a Rect of them and
// left(), top(), right(), bottom() give them back, an empty Rect's too.
// Corners stay within kFar of the screen, so w and h cannot overflow.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;

    // From (left, top) to (right, bottom), both included.
    static constexpr Rect corners(int left, int top, int right, int bottom) {
        return {left, top, right - left + 1, bottom - top + 1};
    }
    constexpr int left() const { return x; }
    constexpr int top() const { return y; }
    constexpr int right() const { return x + w - 1; }
    constexpr int bottom() const { return y + h - 1; }

    constexpr bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Rect&) const = default;
};

}  // namespace platform
