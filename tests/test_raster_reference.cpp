// The flood fill and the elliptic arcs against the straightforward versions
// they replaced, kept here as references: same pixels, same returned counts
// (the pixels a flood fill examines feed the drawing-time model, so they
// must not move either). The references hold the old scanning and
// trigonometry only; the bounds, the clip test and the plotter are the
// library's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bgi/raster.hpp"
#include "platform/bgi/vga.hpp"

namespace {

using platform::Framebuffer;
using platform::Rect;
using platform::raster::DrawState;
using platform::raster::FillPattern;
namespace raster = platform::raster;

constexpr int W = Framebuffer::width;
constexpr int H = Framebuffer::height;

// ---- References ---------------------------------------------------------------

namespace reference {

// Pixel by pixel: each run is a maximal stretch of unvisited non-border
// pixels, and every pixel a seed range covers is examined.
std::uint32_t flood_fill(Framebuffer& fb, const DrawState& st, int x, int y, std::uint8_t border,
                         std::uint32_t& reads) {
    // The count is cleared before any early return, so a seed outside the clip rectangle reports 0
    // pixels examined.
    reads = 0;
    const Rect c = st.clip_rect();
    // The sum is made in 64 bits because seeds of INT_MAX and INT_MIN are among the cases; in an
    // int, adding the viewport's corner could overflow.
    const long long sx = static_cast<long long>(x) + st.viewport.left();
    const long long sy = static_cast<long long>(y) + st.viewport.top();
    if (c.empty() || sx < c.left() || sx > c.right() || sy < c.top() || sy > c.bottom()) return 0;
    const std::uint8_t* px = fb.pixels.data();
    // A seed on the border colour costs one examined pixel and fills nothing, which is different
    // from a seed outside, where even the examined count is 0.
    if (px[sy * W + sx] == border) {
        reads = 1;
        return 0;
    }
    // Visited pixels are marked here and the screen is painted only after the scan. Painting at
    // once would change what the scan reads, above all when the fill colour is the border colour.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(W * H), 0);
    // Both ends belong to the run. The same type serves for a finished run and for a range of a
    // row still to be searched.
    struct Run {
        int y, x0, x1;
    };
    std::vector<Run> runs;
    std::vector<Run> todo;
    todo.push_back({static_cast<int>(sy), static_cast<int>(sx), static_cast<int>(sx)});
    std::uint64_t examined = 0;
    auto open = [&](int yy, int xx) {
        const std::size_t i = static_cast<std::size_t>(yy * W + xx);
        return !mask[i] && px[i] != border;
    };
    while (!todo.empty()) {
        const Run seed = todo.back();
        todo.pop_back();
        const int yy = seed.y;
        int xx = seed.x0;
        // A seed range may touch several runs, since border pixels can split the row beneath a
        // wide run. After a run is found the search goes on behind its end, which may already lie
        // past the range.
        while (xx <= seed.x1) {
            ++examined;
            if (!open(yy, xx)) {
                ++xx;
                continue;
            }
            int a = xx, b = xx;
            std::uint8_t* m = mask.data() + yy * W;
            const std::uint8_t* row = px + yy * W;
            while (a > c.left() && !m[a - 1] && row[a - 1] != border) --a;
            while (b < c.right() && !m[b + 1] && row[b + 1] != border) ++b;
            // The pixel that opens a run is counted twice, once by the search and once in the
            // run's length. A one-pixel seed in an empty row of ten thus adds 1 + 10 = 11. The
            // library's count has to agree, so this must not be tidied away.
            examined += static_cast<std::uint64_t>(b - a + 1);
            std::fill(m + a, m + b + 1, 1);
            runs.push_back({yy, a, b});
            // Both neighbouring rows are queued, even the one this run was reached from. Its
            // pixels are already marked and open nothing new, but each one looked at adds to the
            // examined count.
            if (yy > c.top()) todo.push_back({yy - 1, a, b});
            if (yy < c.bottom()) todo.push_back({yy + 1, a, b});
            xx = b + 1;
        }
    }
    std::uint32_t count = 0;
    for (const Run& r : runs) {
        // The pattern is tied to the screen and not to the seed: the row's low three bits choose
        // the byte and the column's low three bits the bit, from the left. Column 10 gives 10 & 7
        // = 2 and tests 0x20. A clear bit paints colour 0, and that pixel is still counted.
        const std::uint8_t bits = st.fill_rows[static_cast<std::size_t>(r.y & 7)];
        for (int i = r.x0; i <= r.x1; ++i)
            fb.pixels[static_cast<std::size_t>(r.y * W + i)] =
                (bits & (0x80 >> (i & 7))) ? st.fill_color : 0;
        count += static_cast<std::uint32_t>(r.x1 - r.x0 + 1);
    }
    // The sum is kept in 64 bits and held at the largest 32-bit value instead of wrapping.
    reads = static_cast<std::uint32_t>(std::min<std::uint64_t>(examined, UINT32_MAX));
    return count;
}

// Every candidate point tested in double precision.
class ArcFilter {
  public:
    // An end below the start is moved on by one turn, so 300 to 60 becomes 300 to 420, a sweep of
    // 120 degrees. The flags for a full turn, a single point and a sweep above 180 all come from
    // the sweep, not from the angles.
    ArcFilter(int start, int end, int a, int b) : a_(a), b_(b) {
        if (end < start) end += 360;
        const int sweep = end - start;
        full_ = sweep >= 360;
        point_ = sweep == 0;
        wide_ = sweep > 180;
        const double rs = start * kDeg, re = end * kDeg;
        sc_ = std::cos(rs), ss_ = std::sin(rs), ec_ = std::cos(re), es_ = std::sin(re);
    }
    bool full() const { return full_; }
    bool single() const { return point_; }
    double start_cos() const { return sc_; }
    double start_sin() const { return ss_; }
    // Multiplying u by b and v by a turns the ellipse into a circle, so the angle tested is the
    // ellipse's parameter and not the direction seen on the screen. One cross product tells
    // whether the point is past the start, the other whether it is before the end. On a unit
    // circle from 0 to 90, (1, 0) gives 0 and 1 and is in, while (-1, 0) gives 0 and -1 and is
    // out.
    bool contains(int u, int v) const {
        const double dx = static_cast<double>(u) * b_, dy = static_cast<double>(v) * a_;
        // The margin grows with the products it guards, so a point lying exactly on the start or
        // end ray is kept at any radius in spite of rounding.
        const double tol = 1e-9 * (std::fabs(dx) + std::fabs(dy));
        const double cs = sc_ * dy - ss_ * dx;
        const double ce = dx * es_ - dy * ec_;
        // Up to half a turn a point must satisfy both sides. Beyond that the arc is all but a
        // narrow wedge, so a point is left out only when it fails both.
        if (!wide_) return cs >= -tol && ce >= -tol;
        return !(cs < -tol && ce < -tol);
    }

  private:
    static constexpr double kDeg = 3.14159265358979323846 / 180.0;
    int a_, b_;
    bool full_ = false, point_ = false, wide_ = false;
    double sc_ = 1, ss_ = 0, ec_ = 1, es_ = 0;
};

// Walks one quarter of the outline with the midpoint method and mirrors each point. The first loop
// steps x while the curve is flat, the second steps y where it is steep, so there are no gaps.
// With a = b = 1 the first gives (0, 1) and (0, -1), the second (1, 0) and (-1, 0).
template <class F>
void ellipse_points(long long a, long long b, F&& f) {
    const long long a2 = a * a, b2 = b * b;
    long long x = 0, y = b;
    long long dx = 0, dy = 2 * a2 * y;
    // Points on an axis are their own mirror image. The tests on 0 keep them from being reported
    // twice, which would raise the pixel count.
    auto four = [&](long long px, long long py) {
        const int u = static_cast<int>(px), v = static_cast<int>(py);
        f(u, v);
        if (u != 0) f(-u, v);
        if (v != 0) f(u, -v);
        if (u != 0 && v != 0) f(-u, -v);
    };
    // The decision values are four times the textbook ones, which removes the quarters and halves
    // and keeps all the arithmetic in whole numbers.
    long long d1 = 4 * (b2 - a2 * b) + a2;
    while (dx < dy) {
        four(x, y);
        ++x;
        dx += 2 * b2;
        if (d1 < 0) {
            d1 += 4 * (dx + b2);
        } else {
            --y;
            dy -= 2 * a2;
            d1 += 4 * (dx - dy + b2);
        }
    }
    // The decision value is set up afresh for the steps in y, from the point where the first loop
    // stopped. With radii of at most 2^14 each of its products stays within 2^58, well inside 64
    // bits.
    long long d2 = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        four(x, y);
        --y;
        dy -= 2 * a2;
        if (d2 > 0) {
            d2 += 4 * (a2 - dy);
        } else {
            ++x;
            dx += 2 * b2;
            d2 += 4 * (dx - dy + a2);
        }
    }
}

// Finds the stretch of an axis that a flat arc covers. The sine or cosine has its extremes only at
// multiples of 90 degrees, so the two ends and the multiples between them are enough. For radius
// 10, sine, 45 to 135 degrees, the ends both give 7 and 90 gives 10, so the result is 7 to 10.
void arc_extent(int start, int end, int r, bool use_sin, int& lo, int& hi) {
    if (end < start) end += 360;
    if (end - start >= 360) {
        lo = -r, hi = r;
        return;
    }
    auto val = [&](int deg) {
        const double rad = deg * 3.14159265358979323846 / 180.0;
        return static_cast<int>(std::lround(r * (use_sin ? std::sin(rad) : std::cos(rad))));
    };
    lo = std::min(val(start), val(end));
    hi = std::max(val(start), val(end));
    // Rounding up gives the first quarter turn at or after the start, for negative angles as well:
    // -45 / 90 is -0.5 and gives 0.
    const int first = static_cast<int>(std::ceil(start / 90.0));
    for (int k = first; k * 90 <= end; ++k) {
        const int v = val(k * 90);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

std::uint32_t draw_ellipse(Framebuffer& fb, const DrawState& st, int x, int y, int start, int end,
                           int xr, int yr) {
    using platform::kFar;
    using platform::kMaxRadius;
    // A negative radius counts as its size. The limits are applied before anything is computed
    // from the radii and angles, which keeps the products above and the added 360 degrees in
    // range.
    xr = std::min(std::abs(xr), kMaxRadius);
    yr = std::min(std::abs(yr), kMaxRadius);
    start = std::clamp(start, -kFar, kFar);
    end = std::clamp(end, -kFar, kFar);
    const int cx = raster::bound(static_cast<long long>(x) + st.viewport.left());
    const int cy = raster::bound(static_cast<long long>(y) + st.viewport.top());
    const Rect c = st.clip_rect();
    // An arc wholly outside the clip rectangle ends here with 0 pixels. The plotter is told to
    // test single pixels only when the arc is partly inside.
    const raster::Reach where = raster::reach(c, cx, cy, xr, yr);
    if (where == raster::Reach::Outside) return 0;
    raster::Plotter plot{fb, c, where == raster::Reach::Partly, st.color};
    const ArcFilter arc(start, end, xr, yr);
    // A sweep of 0 draws the one point at that angle, rounded straight from the cosine and sine.
    // This comes before the test for flat ellipses, so it also holds for a radius of 0. Sines are
    // subtracted because rows count downwards.
    if (arc.single()) {
        plot(cx + static_cast<int>(std::lround(xr * arc.start_cos())),
             cy - static_cast<int>(std::lround(yr * arc.start_sin())));
        return plot.count;
    }
    // With one radius 0 the ellipse is a line segment, drawn from end to end so that each pixel is
    // plotted once. Mirroring an outline walk would plot pixels over each other.
    if (xr == 0 || yr == 0) {
        int lo, hi;
        if (xr == 0) {
            arc_extent(start, end, yr, true, lo, hi);
            for (int v = lo; v <= hi; ++v) plot(cx, cy - v);
        } else {
            arc_extent(start, end, xr, false, lo, hi);
            for (int u = lo; u <= hi; ++u) plot(cx + u, cy);
        }
        return plot.count;
    }
    // A full turn skips the angle test: its start and end rays coincide, so they could not tell
    // the points apart.
    if (arc.full()) {
        ellipse_points(xr, yr, [&](int u, int v) { plot(cx + u, cy - v); });
    } else {
        ellipse_points(xr, yr, [&](int u, int v) {
            if (arc.contains(u, v)) plot(cx + u, cy - v);
        });
    }
    return plot.count;
}

}  // namespace reference

// ---- Fixtures -------------------------------------------------------------------

// The benchmarks' generator (splitmix64), so the arcs here are theirs.
class Rng {
  public:
    // The default seed is fixed, so each run of the tests draws the same numbers and a failing
    // case comes back.
    explicit Rng(std::uint64_t seed = 0x243F6A8885A308D3ull) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Scales the low 32 bits to 0 up to n - 1 with a multiplication and a shift instead of a
    // remainder. For n = 6, a low half of 0x80000000 gives 3. n has to be positive.
    int operator()(int n) {
        return static_cast<int>(((next() & 0xFFFFFFFFu) * static_cast<std::uint64_t>(n)) >> 32);
    }
    // Both ends can come up, so range(0, 300) has 301 possible values.
    int range(int lo, int hi) { return lo + (*this)(hi - lo + 1); }

  private:
    std::uint64_t s_;
};

// Two screens that should stay equal: one for the library, one for the
// reference.
struct Screens {
    // The pixels are stored inside the framebuffer, so the two screens are kept on the heap rather
    // than on the stack.
    std::unique_ptr<Framebuffer> lib = std::make_unique<Framebuffer>();
    std::unique_ptr<Framebuffer> ref = std::make_unique<Framebuffer>();
    void sync() { ref->pixels = lib->pixels; }
    bool same() const { return lib->pixels == ref->pixels; }
    // The first differing pixel, for a failure message.
    std::string first_difference() const {
        for (int i = 0; i < W * H; ++i)
            if (lib->pixels[i] != ref->pixels[i])
                return "(" + std::to_string(i % W) + ", " + std::to_string(i / W) +
                       "): " + std::to_string(lib->pixels[i]) + " instead of " +
                       std::to_string(ref->pixels[i]);
        return "none";
    }
};

DrawState full_screen(std::uint8_t color = 15) {
    DrawState st;
    st.color = color;
    return st;
}

// A viewport anywhere around the screen, sometimes past its edges.
DrawState random_viewport(Rng& r) {
    DrawState st;
    // One state in three keeps the default viewport; the rest get a corner from 40 pixels off the
    // screen onwards.
    if (r(3) == 0) return st;
    int l = r.range(-40, W - 1), t = r.range(-40, H - 1);
    st.viewport = Rect::corners(l, t, l + r.range(0, W + 40), t + r.range(0, H + 40));
    // Clipping to the viewport is off in about a quarter of these states, where the viewport then
    // only moves the origin.
    st.clip = r(4) != 0;
    return st;
}

// ---- Flood fill ---------------------------------------------------------------

// A scene to fill: noise and figures in a few colours, the border colour
// among them.
void random_scene(Rng& r, Framebuffer& fb, std::uint8_t border) {
    // Border pixels at a density out of 256, eight pixels a draw.
    const unsigned density =
        std::array{0u, 0u, 8u, 50u, 115u, 155u}[static_cast<std::size_t>(r(6))];
    // One to four colours, taken from 0, 5, 10 and 15 by the formula below. The border colour may
    // be among them, which then adds border pixels beyond the chosen density.
    const unsigned colours = 1 + static_cast<unsigned>(r(4));
    for (int i = 0; i < W * H; i += 8) {
        // One draw decides which of the eight pixels are border and the other what colour the rest
        // get, one byte for each pixel. The loop relies on the screen's size being a multiple of
        // eight.
        const std::uint64_t dots = r.next(), inks = r.next();
        for (int k = 0; k < 8; ++k)
            fb.pixels[static_cast<std::size_t>(i + k)] =
                (dots >> 8 * k & 255) < density
                    ? border
                    : static_cast<std::uint8_t>((inks >> 8 * k & 255) % colours * 5 % 16);
    }
    const int figures = r(12);
    for (int k = 0; k < figures; ++k) {
        // About two figures in three take the border colour and so wall areas off; the others are
        // obstacles in colour only, which a fill runs over.
        DrawState st = full_screen(r(3) ? border : static_cast<std::uint8_t>(r(16)));
        st.thickness = r(4) == 0 ? 3 : 1;
        const int cx = r.range(-50, W + 50), cy = r.range(-50, H + 50);
        switch (r(6)) {
            case 0:
                raster::draw_circle(fb, st, cx, cy, r.range(0, 300));
                break;
            case 1:
                raster::draw_ellipse(fb, st, cx, cy, r.range(-360, 360), r.range(-360, 720),
                                     r.range(0, 300), r.range(0, 300));
                break;
            case 2:
                raster::draw_rectangle(fb, st, cx, cy, r.range(-50, W + 50), r.range(-50, H + 50));
                break;
            case 3: {
                // A polygon outline.
                const int n = 3 + r(6);
                std::vector<int> pts;
                // Points are stored as x, y pairs, so odd entries take the height as their limit
                // and even ones the width.
                for (int i = 0; i < 2 * n; ++i) pts.push_back(r.range(-50, (i & 1 ? H : W) + 50));
                for (int i = 0; i < n; ++i)
                    raster::draw_line(fb, st, pts[2 * i], pts[2 * i + 1], pts[2 * ((i + 1) % n)],
                                      pts[2 * ((i + 1) % n) + 1]);
                break;
            }
            case 4: {
                // A solid polygon.
                const int n = 3 + r(6);
                std::vector<int> pts;
                for (int i = 0; i < 2 * n; ++i) pts.push_back(r.range(-50, (i & 1 ? H : W) + 50));
                st.fill_color = st.color;
                raster::fill_polygon(fb, st, n, pts.data());
                break;
            }
            default:
                for (int i = 0; i < 1 + r(10); ++i)
                    raster::draw_line(fb, st, r.range(-50, W + 50), r.range(-50, H + 50),
                                      r.range(-50, W + 50), r.range(-50, H + 50));
                break;
        }
    }
}

void random_fill_style(Rng& r, DrawState& st, std::uint8_t border) {
    const int pattern = r(13);
    st.fill = static_cast<FillPattern>(pattern);
    // The rows have to follow the pattern, because the reference fill paints from fill_rows alone
    // and never looks at the pattern's number. A user pattern gets random rows in their place.
    st.fill_rows = raster::pattern_rows(st.fill);
    if (st.fill == FillPattern::User)
        for (auto& row : st.fill_rows) row = static_cast<std::uint8_t>(r(256));
    // The border colour itself now and then, so painting may create border.
    st.fill_color = r(5) == 0 ? border : static_cast<std::uint8_t>(r(16));
}

struct FillCase {
    int x, y;
    std::uint8_t border;
};

// A seed: mostly inside the clip rectangle, sometimes on a border pixel,
// sometimes off the screen or outside the viewport.
FillCase random_seed(Rng& r, const DrawState& st, const Framebuffer& fb, std::uint8_t border) {
    const Rect c = st.clip_rect();
    // Positions are picked on the screen and then made relative to the viewport, since the fill
    // adds the viewport's corner again.
    FillCase f{r.range(-60, W + 60) - st.viewport.left(), r.range(-60, H + 60) - st.viewport.top(),
               border};
    if (!c.empty() && r(4) != 0) {
        f.x = r.range(c.left(), c.right()) - st.viewport.left();
        f.y = r.range(c.top(), c.bottom()) - st.viewport.top();
        // About one inside seed in six is moved to the leftmost border pixel of its row, to reach
        // the early return that examines a single pixel.
        if (r(6) == 0) {
            // Onto a border pixel of the row, if it has one.
            const int sy = f.y + st.viewport.top();
            for (int x = c.left(); x <= c.right(); ++x)
                if (fb.at(x, sy) == border) {
                    f.x = x - st.viewport.left();
                    break;
                }
        }
    }
    // Now and then x is as far out as an int goes, so that adding the viewport's corner is tried
    // at its limits.
    if (r(40) == 0) f.x = r(2) ? INT_MAX : INT_MIN;
    return f;
}

TEST(RasterReference, FloodFillMatchesTheReferenceOnRandomScenes) {
    Rng r(12345);
    Screens s;
    int filled = 0;
    for (int scene = 0; scene < 200; ++scene) {
        const auto border = static_cast<std::uint8_t>(r(16));
        random_scene(r, *s.lib, border);
        s.sync();
        // Several fills on one screen, each on what the one before left;
        // the border colour changes between some of them.
        for (int k = 0; k < 6; ++k) {
            DrawState st = random_viewport(r);
            const auto b = r(3) == 0 ? static_cast<std::uint8_t>(r(16)) : border;
            random_fill_style(r, st, b);
            const FillCase f = random_seed(r, st, *s.lib, b);
            // The two counts start out different, so a fill that forgot to set its count would
            // fail the comparison instead of matching by chance.
            std::uint32_t reads = 7, ref_reads = 9;
            const std::uint32_t n = raster::flood_fill(*s.lib, st, f.x, f.y, f.border, reads);
            const std::uint32_t ref_n =
                reference::flood_fill(*s.ref, st, f.x, f.y, f.border, ref_reads);
            const std::string where = "scene " + std::to_string(scene) + " fill " +
                                      std::to_string(k) + " at (" + std::to_string(f.x) + ", " +
                                      std::to_string(f.y) + ") border " + std::to_string(f.border);
            ASSERT_EQ(n, ref_n) << where;
            ASSERT_EQ(reads, ref_reads) << where;
            // Equality after each fill is also what makes the next one fair: both versions must
            // start from the same screen. A mismatch therefore ends the test at once.
            ASSERT_TRUE(s.same()) << where << ": " << s.first_difference();
            filled += n > 0;
        }
    }
    // That is more than half of the 1200 fills. Without it the test could pass on seeds that
    // nearly all miss or land on the border.
    EXPECT_GT(filled, 600);  // the cases mostly filled something
}

TEST(RasterReference, FloodFillMatchesTheReferenceOnFigures) {
    // Hand-made shapes whose runs split and join, filled from every side.
    Screens s;
    struct Scene {
        const char* name;
        void (*draw)(Framebuffer&);
    };
    const Scene scenes[] = {
        {"box",
         [](Framebuffer& fb) { raster::draw_rectangle(fb, full_screen(14), 99, 99, 200, 200); }},
        {"comb",
         [](Framebuffer& fb) {
             // Teeth hanging from a bar: the runs split between them and join below.
             const DrawState st = full_screen(14);
             raster::draw_rectangle(fb, st, 10, 10, 630, 470);
             // The teeth end at row 400 and the frame at row 470, so a fill started between two
             // teeth runs down, spreads below them and climbs up into all the other gaps.
             for (int x = 20; x < 620; x += 6) raster::draw_line(fb, st, x, 11, x, 400);
         }},
        {"spiral",
         [](Framebuffer& fb) {
             const DrawState st = full_screen(14);
             // The left side of each turn stops ten rows below that turn's top line, and through
             // this opening the fill gets from one turn to the next. In the first turn the top is
             // row 5 and the left side ends at row 15.
             for (int k = 0; k < 20; ++k) {
                 const int d = 10 * k;
                 raster::draw_line(fb, st, d, d + 5, 639 - d, d + 5);
                 raster::draw_line(fb, st, 639 - d, d + 5, 639 - d, 479 - d);
                 raster::draw_line(fb, st, 639 - d, 479 - d, d + 5, 479 - d);
                 raster::draw_line(fb, st, d + 5, 479 - d, d + 5, d + 15);
             }
         }},
        {"rings",
         [](Framebuffer& fb) {
             const DrawState st = full_screen(14);
             for (int r = 5; r < 300; r += 7) raster::draw_circle(fb, st, 320, 240, r);
             raster::draw_line(fb, st, 0, 0, 639, 479);
         }},
        {"checker",
         [](Framebuffer& fb) {
             // Fills do not pass diagonally, so each pixel of colour 3 is an area of its own. Away
             // from the edges such a fill paints one pixel and examines four: the search, the run
             // of one, and the border pixels above and below.
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x) fb.pixels[y * W + x] = ((x ^ y) & 1) ? 14 : 3;
         }},
        {"open", [](Framebuffer& fb) { fb.pixels.fill(0); }},
    };
    for (const Scene& scene : scenes) {
        for (int seed = 0; seed < 12; ++seed) {
            s.lib->pixels.fill(0);
            scene.draw(*s.lib);
            s.sync();
            DrawState st;
            st.fill = static_cast<FillPattern>(seed % 12);
            st.fill_rows = raster::pattern_rows(st.fill);
            // The colours run from 1 to 12 and so never meet the border colour, 14.
            st.fill_color = static_cast<std::uint8_t>(1 + seed);
            if (seed == 11)
                st.viewport = Rect::corners(100, 50, 500, 400);  // clip through the figure
            // The starting points are spread over the screen by steps that wrap round: seed 2
            // gives (109, 75).
            const int x = 3 + seed * 53 % 630, y = 1 + seed * 37 % 470;
            std::uint32_t reads = 0, ref_reads = 0;
            const std::uint32_t n = raster::flood_fill(*s.lib, st, x - st.viewport.left(),
                                                       y - st.viewport.top(), 14, reads);
            const std::uint32_t ref_n = reference::flood_fill(*s.ref, st, x - st.viewport.left(),
                                                              y - st.viewport.top(), 14, ref_reads);
            const std::string where = std::string(scene.name) + " from (" + std::to_string(x) +
                                      ", " + std::to_string(y) + ")";
            ASSERT_EQ(n, ref_n) << where;
            ASSERT_EQ(reads, ref_reads) << where;
            ASSERT_TRUE(s.same()) << where << ": " << s.first_difference();
        }
    }
}

// ---- Arcs ---------------------------------------------------------------------

struct Arc {
    int x, y, start, end, xr, yr;
};

// Draws the arc on both screens (clear in its box), compares the counts and
// the box, then clears the box again; `check_all` compares whole screens,
// catching a pixel outside the box.
class ArcChecker {
  public:
    // Both screens start black, and the checks rely on that: each call clears the box it used, so
    // the next arc again starts on black.
    ArcChecker() {
        s_.lib->pixels.fill(0);
        s_.sync();
    }
    ::testing::AssertionResult operator()(const DrawState& st, const Arc& a) {
        const std::uint32_t n =
            raster::draw_ellipse(*s_.lib, st, a.x, a.y, a.start, a.end, a.xr, a.yr);
        const std::uint32_t ref_n =
            reference::draw_ellipse(*s_.ref, st, a.x, a.y, a.start, a.end, a.xr, a.yr);
        const std::string what = "ellipse(" + std::to_string(a.x) + ", " + std::to_string(a.y) +
                                 ", " + std::to_string(a.start) + ", " + std::to_string(a.end) +
                                 ", " + std::to_string(a.xr) + ", " + std::to_string(a.yr) + ")";
        if (n != ref_n)
            return ::testing::AssertionFailure()
                   << what << " counts " << n << " pixels instead of " << ref_n;
        // The box the arc can reach, on the screen.
        const long long cx = static_cast<long long>(a.x) + st.viewport.left();
        const long long cy = static_cast<long long>(a.y) + st.viewport.top();
        // The limit of 2^14 is the one the radii are clamped to when drawing, and the extra pixel
        // leaves room for rounding.
        const long long rx = std::min(std::abs(static_cast<long long>(a.xr)), 1LL << 14) + 1;
        const long long ry = std::min(std::abs(static_cast<long long>(a.yr)), 1LL << 14) + 1;
        // Both edges are clamped, so a box wholly off the screen shrinks to a strip at the edge
        // instead of turning inside out. A centre of -100 with a reach of 41 gives columns 0 to 0.
        const int l = static_cast<int>(std::clamp<long long>(cx - rx, 0, W - 1));
        const int r = static_cast<int>(std::clamp<long long>(cx + rx, 0, W - 1));
        const int t = static_cast<int>(std::clamp<long long>(cy - ry, 0, H - 1));
        const int b = static_cast<int>(std::clamp<long long>(cy + ry, 0, H - 1));
        for (int y = t; y <= b; ++y) {
            std::uint8_t* p = s_.lib->row(y) + l;
            std::uint8_t* q = s_.ref->row(y) + l;
            const auto w = static_cast<std::size_t>(r - l + 1);
            // The row is compared as a block first; single pixels are searched only on a mismatch,
            // to name the first one in the message.
            if (std::memcmp(p, q, w) != 0) {
                for (int x = l; x <= r; ++x)
                    if (p[x - l] != q[x - l])
                        return ::testing::AssertionFailure()
                               << what << ": pixel (" << x << ", " << y << ") is " << int{p[x - l]}
                               << " instead of " << int{q[x - l]};
            }
            // Clearing the box alone keeps tens of thousands of arcs quick. A pixel drawn outside
            // it stays on the screen until check_all finds it, or until a later arc's box covers
            // it, in which case the message names that later arc.
            std::memset(p, 0, w);
            std::memset(q, 0, w);
        }
        ++arcs_;
        pixels_ += n;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult check_all() const {
        if (s_.same()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "outside an arc's box: " << s_.first_difference();
    }
    long long pixels() const { return pixels_; }

  private:
    Screens s_;
    int arcs_ = 0;
    long long pixels_ = 0;
};

TEST(RasterReference, ArcsOfTheBenchmarkMatchTheReference) {
    // BM_EllipseArc's arcs, in its order.
    static const int arcs[][2] = {{270, 360}, {225, 405}, {-45, 135}, {45, 135}, {0, 360}};
    // The draws below must keep their number and order: colour, angles, centre, radii. One more or
    // one less would shift all the arcs that follow.
    Rng r;
    ArcChecker check;
    for (int i = 0; i < 20000; ++i) {
        const auto color = static_cast<std::uint8_t>(r(16));
        const auto& a = arcs[r(5)];
        const int x = r(640), y = r(480), xr = 1 + r(100), yr = 1 + r(100);
        // Colour 0 cannot be seen on a black screen and would hide any wrong pixel, so it is
        // replaced by 1.
        ASSERT_TRUE(check(full_screen(color ? color : 1), {x, y, a[0], a[1], xr, yr}));
        // Comparing whole screens costs far more than comparing one box, so it is done once every
        // 1000 arcs.
        if (i % 1000 == 999) {
            ASSERT_TRUE(check.check_all());
        }
    }
    // An average of more than 50 pixels an arc shows that the comparisons were not between empty
    // screens.
    EXPECT_GT(check.pixels(), 1000000);
}

TEST(RasterReference, ArcsAtEveryAngleMatchTheReference) {
    // Every whole-degree start over two turns and beyond, with sweeps on
    // and around the quarter turns, on a round, a wide and a tall ellipse
    // and one clipped by the viewport.
    ArcChecker check;
    // The two negative sweeps put the end before the start, so a turn is added: -1 is drawn as 359
    // degrees and -90 as 270.
    const int sweeps[] = {0,   1,   44,  45,  89,  90,  91, 179, 180,
                          181, 269, 270, 359, 360, 361, -1, -90};
    // The angles are left at 0 here and filled in by the loops. 1200 starts, 17 sweeps and 4
    // shapes make 81600 arcs.
    const Arc shapes[] = {{320, 240, 0, 0, 37, 37},
                          {320, 240, 0, 0, 90, 13},
                          {320, 240, 0, 0, 7, 120},
                          {5, 470, 0, 0, 60, 45}};
    for (const Arc& shape : shapes) {
        for (int start = -400; start < 800; ++start) {
            for (const int sweep : sweeps) {
                Arc a = shape;
                a.start = start, a.end = start + sweep;
                ASSERT_TRUE(check(full_screen(), a));
            }
        }
    }
    ASSERT_TRUE(check.check_all());
}

TEST(RasterReference, ArcEdgeCasesMatchTheReference) {
    ArcChecker check;
    DrawState clipped;
    clipped.viewport = Rect::corners(100, 80, 300, 200);
    // Same origin as the clipped state, but free to draw outside the viewport. A centre of (320,
    // 240) lands at (420, 320), which is past the rectangle's edge, so arcs cut away under one
    // state show up under the other.
    DrawState unclipped = clipped;
    unclipped.clip = false;
    DrawState off;
    // The viewport is larger than the screen and starts outside it, so the screen's own edges have
    // to do the clipping.
    off.viewport = Rect::corners(-50, -30, 700, 520);
    const DrawState* states[] = {nullptr, &clipped, &unclipped, &off};
    const Arc cases[] = {
        // Radius 0 and 1: points and flat arcs, whose ends are rounded from
        // r cos and r sin (an odd radius at 30 or 150 degrees lands on a half).
        {320, 240, 0, 360, 0, 0},
        {320, 240, 30, 150, 0, 0},
        {320, 240, 0, 360, 1, 1},
        {320, 240, 30, 31, 1, 1},
        {320, 240, 30, 30, 1, 1},
        {320, 240, 0, 90, 1, 0},
        {320, 240, 30, 150, 0, 7},
        {320, 240, 30, 150, 7, 0},
        {320, 240, 60, 300, 9, 0},
        {320, 240, 150, 210, 0, 13},
        {320, 240, 210, 330, 0, 13},
        {320, 240, 30, 30, 9, 9},
        {320, 240, 150, 150, 9, 9},
        {320, 240, 60, 60, 11, 11},
        {320, 240, 240, 240, 11, 11},
        {320, 240, -330, -330, 11, 11},
        {320, 240, 390, 390, 11, 11},
        {320, 240, 1048590, 1048590, 10001, 10001},  // 30 degrees, far round
        {320, 240, -1048530, -1048530, 9999, 9999},
        {320, 240, 1048590, 1048710, 0, 9999},
        {320, 240, -1048530, -1048410, 9999, 0},
        // Full turns, empty sweeps and sweeps past a turn.
        {320, 240, 0, 360, 50, 30},
        {320, 240, 90, 90, 50, 30},
        {320, 240, 0, 720, 50, 30},
        {320, 240, 100, 99, 50, 30},
        {320, 240, 400, 10, 50, 30},
        {320, 240, 10, 400, 50, 30},
        {320, 240, 800, 10, 50, 30},
        {320, 240, -720, -700, 50, 30},
        {320, 240, -45, -135, 50, 30},
        {320, 240, 359, 1, 50, 30},
        // Huge angles (clamped to 2^20 degrees) and radii (clamped to 2^14).
        {320, 240, INT_MIN, INT_MAX, 50, 30},
        {320, 240, INT_MAX, INT_MIN, 50, 30},
        {320, 240, 1 << 20, (1 << 20) + 45, 50, 30},
        {320, 240, -(1 << 20), -(1 << 20) + 200, 50, 30},
        {320, 240, 1048000, 1048090, 200, 150},
        {320, 240, 0, 45, 16384, 16384},
        {320, 240, 30, 60, 20000, 100},
        {320, 240, 80, 100, 100, 20000},
        {320, 240, 200, 340, -16384, -300},
        {320, 240, 45, 46, 16384, 16383},
        {320, 240, 0, 360, 16384, 16384},
        {320, 240, 0, 360, 16384, 1},
        {320, 240, 0, 360, 1, 16384},
        // An outline point within rounding distance of an arc's start or
        // end, drawn at the middle of the screen: the double formula
        // settles whether it is on the arc.
        {320 - 6491, 240 + 14007, 1046945, 1046955, 15359, 15455},
        {320 - 12080, 240 + 4336, 1046905, 1046915, 13329, 10260},
        {320 - 11805, 240 + 5151, 1046907, 1047087, 13249, 11346},
        {320 - 12080, 240 + 4336, 1046905, 1047085, 13329, 10260},
        // Clipped at each edge, centres off the screen, centres far away.
        {0, 240, 0, 360, 40, 40},
        {639, 240, 90, 270, 40, 40},
        {320, 0, 180, 360, 40, 40},
        {320, 479, 0, 180, 40, 40},
        {-30, -30, 0, 360, 40, 40},
        {670, 500, 100, 200, 40, 40},
        {-39, 240, 300, 60, 40, 40},
        {320, 240, 10, 80, 330, 250},
        {INT_MAX, INT_MIN, 0, 360, 40, 40},
        {100, 100, 0, 360, 300, 300},
    };
    // The null entry stands for the plain full screen. The cases are relative to the viewport, so
    // each one falls on a different part of the screen under each state.
    for (const DrawState* st : states)
        for (const Arc& a : cases) ASSERT_TRUE(check(st ? *st : full_screen(), a));
    ASSERT_TRUE(check.check_all());
}

TEST(RasterReference, RandomArcsMatchTheReference) {
    Rng r(777);
    ArcChecker check;
    for (int i = 0; i < 20000; ++i) {
        const DrawState st = random_viewport(r);
        // About one arc in 200 may be huge. Its limit of 16400 lies just above the largest radius
        // drawn, 16384, so the clamp is reached at times.
        const bool big = r(200) == 0;
        Arc a{r.range(-100, W + 100) - st.viewport.left(),
              r.range(-100, H + 100) - st.viewport.top(),
              r.range(-1000, 1000),
              r.range(-1000, 1000),
              r.range(0, big ? 16400 : 250),
              r.range(0, big ? 16400 : 250)};
        // The shift can be twice the 2^20 degrees at which angles are clamped, so starts fall on
        // both sides of that limit.
        if (r(20) == 0) a.start += (r(2) ? 1 : -1) * r.range(0, 1 << 21);
        // Taken from the start after its shift, so that very short arcs, empty ones and nearly
        // full turns also occur at huge angles.
        if (r(20) == 0) a.end = a.start + r.range(-2, 2);
        if (r(30) == 0) a.xr = -a.xr;
        ASSERT_TRUE(check(st, a));
    }
    ASSERT_TRUE(check.check_all());
}

}  // namespace
