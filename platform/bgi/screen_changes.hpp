// Which parts of the screen were written, for any number of watchers.
//
// Every write stamps the 16 x 16 tiles it touches with the current
// generation; a watcher keeps the generation of its last look and sees the
// tiles stamped since, so a window and a recorder can follow the screen at
// their own pace. The frequent small writes cost a store or two: a single
// pixel flags its 16-pixel run of the row, and a box, a line or an ellipse
// is queued as it is; a look works them into the tiles first (and takes the
// whole screen when more were queued than it keeps). Marks may cover more
// than was written, never less. Code that writes the framebuffer outside
// the graphics library marks what it wrote.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bgi/geometry.hpp"

namespace platform {

class ScreenChanges {
  public:
    static constexpr int kWidth = 640, kHeight = 480;
    static constexpr int kTile = 16;
    static constexpr int kCols = kWidth / kTile;
    static constexpr int kRows = kHeight / kTile;
    // One word per tile row, bit x for tile column x.
    using Tiles = std::array<std::uint64_t, kRows>;
    struct Point {
        long long x, y;
    };

    ScreenChanges() = default;
    ScreenChanges(const ScreenChanges&) = default;
    // A screen assigned whole has changed everywhere; the generation stays
    // this one's, so its watchers keep counting.
    ScreenChanges& operator=(const ScreenChanges&) {
        mark_all();
        return *this;
    }

    // The pixel at y * width + x.
    void mark_pixel(unsigned offset) { runs_[offset / kTile] = 1; }
    // What lies outside the screen is ignored.
    void mark(const Rect& b) { queue({Queued::Area, 0, b, 0, 0, 0, 0}); }
    void mark_all() { stamp_.fill(generation_); }
    // Pixels within `slack` (each way) of the line from a to b, cut to
    // `clip`. Points within a million pixels of the screen.
    void mark_line(const Rect& clip, Point a, Point b, int slack) {
        queue({Queued::Line, static_cast<std::uint8_t>(slack), clip, narrow(a.x), narrow(a.y),
               narrow(b.x), narrow(b.y)});
    }
    // Pixels within one (each way) of the ellipse about c with radii r.x,
    // r.y, cut to `clip`.
    void mark_ellipse(const Rect& clip, Point c, Point r) {
        queue({Queued::Ellipse, 0, clip, narrow(c.x), narrow(c.y), narrow(r.x), narrow(r.y)});
    }
    // The inside of the polygon and its outline `slack` wide, cut to `clip`.
    void mark_polygon(const Rect& clip, const Point* points, int n, int slack);

    // The tiles marked since the look that left `seen` (every tile when
    // seen is 0); moves `seen` on, so the next look sees only later marks.
    Tiles take(std::uint64_t& seen) const;

  private:
    struct Queued {
        enum Kind : std::uint8_t { Area, Line, Ellipse } kind;
        std::uint8_t slack;
        Rect clip;
        std::int32_t ax, ay, bx, by;
    };
    static constexpr int kQueue = 256;

    static std::int32_t narrow(long long v) {
        return static_cast<std::int32_t>(v < -kFar ? -kFar : v > kFar ? kFar : v);
    }
    void queue(const Queued& q) {
        if (queued_ < kQueue)
            queue_[queued_++] = q;
        else
            overflowed_ = true;
    }
    void tiles(unsigned row, long long left, long long right, const Rect& clip) const;
    void box(const Queued& q) const;
    void line(const Queued& q) const;
    void ellipse(const Queued& q) const;

    // All of it mutable: a look settles what is pending, which changes no
    // answer.
    mutable std::uint64_t generation_ = 0;
    mutable std::array<std::uint64_t, kCols * kRows> stamp_{};
    mutable std::array<std::uint8_t, kWidth * kHeight / kTile> runs_{};
    mutable std::array<Queued, kQueue> queue_{};
    mutable int queued_ = 0;
    mutable bool overflowed_ = false;
};

}  // namespace platform
