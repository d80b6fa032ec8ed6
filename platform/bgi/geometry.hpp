// Screen geometry the drawing code shares: the bound that keeps coordinates
// far from overflow, the largest ellipse radius, and a rectangle of pixels.
#pragma once

#include <algorithm>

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

// The pixels in both a and b. Rectangles that share none (disjoint, only
// touching, or either empty) give the empty Rect {}, whatever their place.
constexpr Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x0 >= x1 || y0 >= y1) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle holding a and b. An empty one holds no pixels and
// adds nothing, wherever it is: with one empty the other comes back as it is.
constexpr Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace platform
