// Screen geometry the drawing code shares: the bound that keeps coordinates
// far from overflow, the largest ellipse radius, and a rectangle of pixels.
#pragma once

namespace platform {

// Coordinates can be anything an int holds; the arithmetic stays far from
// overflow by bounding them well outside the screen.
inline constexpr int kFar = 1 << 20;
// Ellipse radii are bounded here, far beyond the screen.
inline constexpr int kMaxRadius = 1 << 14;

// Screen pixels by the corners, both included: what changed, what is
// recorded, what a saved picture shows.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace platform
