#include "platform/bgi/screen_changes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Truncation stands in for floor and ceil below (calls, where truncation is
// one instruction), with a pixel more each way.
long long down(double v) {
    return static_cast<long long>(v) - 1;
}
long long up(double v) {
    return static_cast<long long>(v) + 1;
}

// Clips are cut to the screen the tiles cover.
constexpr Rect kScreen{0, 0, ScreenChanges::kWidth, ScreenChanges::kHeight};

}  // namespace

// Columns left..right of tile row `row`, cut to `clip` (on the screen).
void ScreenChanges::tiles(unsigned row, long long left, long long right, const Rect& clip) const {
    left = std::max<long long>(left, clip.left());
    right = std::min<long long>(right, clip.right());
    if (left > right) return;
    std::uint64_t* s = stamp_.data() + row * kCols;
    const auto last = static_cast<unsigned>(right) / kTile;
    for (auto x = static_cast<unsigned>(left) / kTile; x <= last; ++x) s[x] = generation_;
}

void ScreenChanges::box(const Queued& q) const {
    const Rect b = intersect(q.clip, kScreen);
    if (b.empty()) return;
    for (int t = b.top() / kTile; t <= b.bottom() / kTile; ++t) tiles(t, b.left(), b.right(), b);
}

// Band by band, the columns the line crosses within `slack` rows of the
// band, widened by `slack`: the pixels of a line lie within half a pixel
// of it across its major axis (a thick line: its neighbours too). The
// columns step along from band to band, cut to the line's own.
void ScreenChanges::line(const Queued& q) const {
    const Rect c = intersect(q.clip, kScreen);
    Point a{q.ax, q.ay}, b{q.bx, q.by};
    if (a.y > b.y) std::swap(a, b);
    const int slack = q.slack;
    const long long top = std::max<long long>(a.y - slack, c.top());
    const long long bottom = std::min<long long>(b.y + slack, c.bottom());
    if (c.left() > c.right() || top > bottom) return;
    const auto first = static_cast<unsigned>(top) / kTile;
    const auto last = static_cast<unsigned>(bottom) / kTile;
    const double xmin = static_cast<double>(std::min(a.x, b.x));
    const double xmax = static_cast<double>(std::max(a.x, b.x));
    const double k =
        a.y == b.y ? 0.0 : static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
    // x where a band's rows, `slack` beyond, begin; how far it moves over
    // them and from one band to the next.
    double x = static_cast<double>(a.x) +
               static_cast<double>(static_cast<long long>(first) * kTile - slack - a.y) * k;
    const double across = (kTile - 1 + 2 * slack) * k, step = kTile * k;
    const bool flat = a.y == b.y;
    for (unsigned t = first; t <= last; ++t, x += step) {
        const double lo = flat ? xmin : std::max(std::min(x, x + across), xmin);
        const double hi = flat ? xmax : std::min(std::max(x, x + across), xmax);
        tiles(t, down(lo) - slack, up(hi) + slack, c);
    }
}

// An outline pixel lies within a pixel, each way, of the true curve: on
// the rows of a band, |x - cx| lies between the curve's half widths at the
// band's outer and inner rows, a row beyond.
void ScreenChanges::ellipse(const Queued& q) const {
    const Rect c = intersect(q.clip, kScreen);
    const long long cx = q.ax, cy = q.ay, a = std::abs(q.bx), b = std::abs(q.by);
    const long long top = std::max<long long>(cy - b - 1, c.top());
    const long long bottom = std::min<long long>(cy + b + 1, c.bottom());
    if (c.left() > c.right() || top > bottom) return;
    if (a == 0 || b == 0) {
        for (unsigned t = top / kTile; t <= bottom / kTile; ++t) tiles(t, cx - a, cx + a, c);
        return;
    }
    const double fa = static_cast<double>(a), inv_b = 1.0 / static_cast<double>(b);
    const auto half = [&](long long v) {
        const double s = static_cast<double>(v) * inv_b;
        return fa * std::sqrt(std::max(0.0, 1.0 - s * s));
    };
    for (unsigned t = top / kTile; t <= bottom / kTile; ++t) {
        const long long v0 = static_cast<long long>(t) * kTile - 1 - cy, v1 = v0 + kTile + 1;
        const long long inner_v = v0 <= 0 && v1 >= 0 ? 0 : std::min(std::abs(v0), std::abs(v1));
        const long long outer_v = std::max(std::abs(v0), std::abs(v1));
        const long long out = up(half(inner_v)) + 1;
        const long long in = outer_v >= b ? 0 : down(half(outer_v)) - 1;
        if (in <= 0) {
            tiles(t, cx - out, cx + out, c);
        } else {
            tiles(t, cx - out, cx - in, c);
            tiles(t, cx + in, cx + out, c);
        }
    }
}

// Band by band, the columns the edges cross within `slack` rows of the
// band, widened by `slack`: the inside lies between the edges on every row.
void ScreenChanges::mark_polygon(const Rect& clip, const Point* p, int n, int slack) {
    const Rect c = intersect(clip, kScreen);
    if (n < 1 || c.empty()) return;
    struct Edge {
        double y0, y1, x0, k, w;  // rows y0..y1; x = x0 + (y - y0) k, w wide when flat
    };
    Edge local[8];
    std::vector<Edge> heap;
    Edge* e = local;
    if (n > 8) {
        heap.resize(static_cast<std::size_t>(n));
        e = heap.data();
    }
    long long ymin = p[0].y, ymax = p[0].y;
    for (int i = 0; i < n; ++i) {
        Point a = p[i], b = p[(i + 1) % n];
        if (a.y > b.y) std::swap(a, b);
        ymin = std::min(ymin, a.y), ymax = std::max(ymax, b.y);
        Edge& d = e[i];
        d.y0 = static_cast<double>(a.y), d.y1 = static_cast<double>(b.y);
        d.x0 = static_cast<double>(a.x), d.k = 0, d.w = 0;
        if (a.y == b.y)
            d.x0 = static_cast<double>(std::min(a.x, b.x)),
            d.w = static_cast<double>(std::abs(b.x - a.x));
        else
            d.k = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
    }
    const long long top = std::max<long long>(ymin - slack, c.top());
    const long long bottom = std::min<long long>(ymax + slack, c.bottom());
    if (top > bottom) return;
    for (unsigned t = top / kTile; t <= bottom / kTile; ++t) {
        const double lo_y = static_cast<double>(std::max<long long>(top, t * kTile) - slack);
        const double hi_y = static_cast<double>(
            std::min<long long>(bottom, static_cast<long long>(t) * kTile + kTile - 1) + slack);
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int i = 0; i < n; ++i) {
            const Edge& d = e[i];
            const double u = std::max(d.y0, lo_y), v = std::min(d.y1, hi_y);
            if (u > v) continue;
            const double xu = d.x0 + (u - d.y0) * d.k, xv = d.x0 + (v - d.y0) * d.k + d.w;
            lo = std::min(lo, std::min(xu, xv)), hi = std::max(hi, std::max(xu, xv));
        }
        if (lo <= hi) tiles(t, down(lo) - slack, up(hi) + slack, c);
    }
}

ScreenChanges::Tiles ScreenChanges::take(std::uint64_t& seen) const {
    // What is pending first, at the generation it was marked in.
    if (overflowed_) {
        stamp_.fill(generation_);
    } else {
        for (int i = 0; i < queued_; ++i) {
            const Queued& q = queue_[i];
            q.kind == Queued::Area ? box(q) : q.kind == Queued::Line ? line(q) : ellipse(q);
        }
    }
    queued_ = 0;
    overflowed_ = false;
    // Flagged runs: the 16 rows of a tile row at once, eight runs a word.
    constexpr int kWords = kCols / 8;
    static_assert(kCols % 8 == 0);
    for (int ty = 0; ty < kRows; ++ty) {
        std::uint8_t* rows = runs_.data() + ty * kTile * kCols;
        std::uint64_t any[kWords] = {};
        for (int r = 0; r < kTile; ++r)
            for (int w = 0; w < kWords; ++w) {
                std::uint64_t v;
                std::memcpy(&v, rows + r * kCols + w * 8, 8);
                any[w] |= v;
            }
        bool flagged = false;
        for (int w = 0; w < kWords; ++w)
            for (int b = 0; b < 8; ++b)
                if (any[w] >> (8 * b) & 0xFF) {
                    stamp_[static_cast<std::size_t>(ty * kCols + w * 8 + b)] = generation_;
                    flagged = true;
                }
        if (flagged) std::memset(rows, 0, kTile * kCols);
    }
    Tiles t{};
    for (int ty = 0; ty < kRows; ++ty) {
        const std::uint64_t* row = stamp_.data() + ty * kCols;
        std::uint64_t bits = 0;
        for (int tx = 0; tx < kCols; ++tx) bits |= std::uint64_t{row[tx] >= seen} << tx;
        t[static_cast<std::size_t>(ty)] = bits;
    }
    seen = ++generation_;
    return t;
}

}  // namespace platform
