#include "platform/bgi/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {
namespace {

constexpr int W = Framebuffer::width;
constexpr int H = Framebuffer::height;

constexpr PatternRows kPatterns[] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // line
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slash
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // slash
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // backslash
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // light backslash
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dot
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dot
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // user (solid until set)
};
static_assert(kPatterns[static_cast<int>(FillPattern::Solid)] == kSolidRows);

// Runs of a row go to the C library's memset and memcpy. Called directly,
// the compiler knows a row is at most 640 bytes and expands them inline
// into string instructions that start slowly; through these pointers it
// cannot.
void* (*volatile g_memset)(void*, int, std::size_t) = std::memset;
void* (*volatile g_memcpy)(void*, const void*, std::size_t) = std::memcpy;
inline void fill_bytes(void* p, int v, std::size_t n) {
    g_memset(p, v, n);
}
inline void copy_bytes(void* d, const void* s, std::size_t n) {
    g_memcpy(d, s, n);
}

template <WriteMode M>
inline std::uint8_t combine(std::uint8_t dst, std::uint8_t src) {
    if constexpr (M == WriteMode::Copy) return src;
    if constexpr (M == WriteMode::Xor) return dst ^ src;
    if constexpr (M == WriteMode::Or) return dst | src;
    if constexpr (M == WriteMode::And) return dst & src;
    if constexpr (M == WriteMode::Not) return static_cast<std::uint8_t>(~src & 15);
    return src;
}

// ---- Lines ----------------------------------------------------------------
//
// The pixel at step i of a line whose major axis runs from a0 to a0 + da
// (da >= 0) has minor offset floor((2 i dm + da) / (2 da)). Clipping picks
// the range of i in closed form, so a clipped line has exactly the pixels
// of the unclipped one.

struct Span {
    long long first, last;  // step range, inclusive
};

// Steps whose minor offset lies in [lo, hi] (0 <= offset <= dm).
Span minor_range(long long da, long long dm, long long lo, long long hi) {
    if (dm == 0) return (lo <= 0 && hi >= 0) ? Span{0, da} : Span{1, 0};
    Span s{0, da};
    if (lo > 0) {
        // smallest i with 2 i dm + da >= 2 lo da
        const long long num = (2 * lo - 1) * da, den = 2 * dm;
        s.first = (num + den - 1) / den;
    }
    if (hi < 0) return {1, 0};
    if (hi < dm) {
        // largest i with 2 i dm + da < 2 (hi + 1) da
        const long long num = (2 * hi + 1) * da, den = 2 * dm;
        s.last = (num + den - 1) / den - 1;
    }
    return s;
}

struct LinePlan {
    long long count = 0;  // pixels to draw
    long long first = 0;  // step index of the first one
    int x = 0, y = 0;     // its position
    // The minor offset from the first pixel, as a fixed-point value with
    // kFrac fraction bits, and its increase per step. Both are rounded up,
    // so for the at most 640 steps on screen the integer part is exact.
    std::uint64_t frac = 0, slope = 0;
    std::ptrdiff_t major_step = 0, minor_step = 0;  // pointer increments
};

constexpr int kFrac = 41;

// Plans the clipped walk from (x0, y0) to (x1, y1); points are screen coords.
LinePlan plan_line(int x0, int y0, int x1, int y1, const Rect& c) {
    LinePlan p;
    const bool xmajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
    // Walk along increasing major coordinate so A-B and B-A are the same pixels.
    if ((xmajor && x0 > x1) || (!xmajor && y0 > y1)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    long long a0, da, m0, dm;
    int msign, amin, amax, mmin, mmax;
    if (xmajor) {
        a0 = x0, da = x1 - x0, m0 = y0, dm = std::abs(y1 - y0), msign = y1 >= y0 ? 1 : -1;
        amin = c.left(), amax = c.right(), mmin = c.top(), mmax = c.bottom();
    } else {
        a0 = y0, da = y1 - y0, m0 = x0, dm = std::abs(x1 - x0), msign = x1 >= x0 ? 1 : -1;
        amin = c.top(), amax = c.bottom(), mmin = c.left(), mmax = c.right();
    }
    long long first = std::max<long long>(0, amin - a0);
    long long last = std::min<long long>(da, amax - a0);
    const long long lo = msign > 0 ? mmin - m0 : m0 - mmax;
    const long long hi = msign > 0 ? mmax - m0 : m0 - mmin;
    const Span s = minor_range(da, dm, lo, hi);
    first = std::max(first, s.first);
    last = std::min(last, s.last);
    if (first > last) return p;
    p.count = last - first + 1;
    p.first = first;
    long long off = 0;
    if (da > 0) {
        const long long q = 2 * first * dm + da;
        off = q / (2 * da);
        const auto rem = static_cast<std::uint64_t>(q % (2 * da));
        const auto da2 = static_cast<std::uint64_t>(2 * da);
        p.frac = ((rem << kFrac) + da2 - 1) / da2;
        const auto udm = static_cast<std::uint64_t>(dm), uda = static_cast<std::uint64_t>(da);
        p.slope = ((udm << kFrac) + uda - 1) / uda;
    }
    const long long a = a0 + first, m = m0 + msign * off;
    if (xmajor) {
        p.x = static_cast<int>(a), p.y = static_cast<int>(m);
        p.major_step = 1, p.minor_step = msign * W;
    } else {
        p.x = static_cast<int>(m), p.y = static_cast<int>(a);
        p.major_step = W, p.minor_step = msign;
    }
    return p;
}

template <WriteMode M, bool Patterned>
void walk(Framebuffer& fb, const LinePlan& p, std::uint8_t color, std::uint16_t pattern) {
    std::uint8_t* const base = fb.pixels.data() + p.y * W + p.x;
    std::uint64_t f = p.frac;
    const std::uint64_t s = p.slope;
    const std::ptrdiff_t ms = p.major_step, ns = p.minor_step;
    const long long n = p.count;
    for (long long i = 0; i < n; ++i, f += s) {
        std::uint8_t* px = base + i * ms + static_cast<std::ptrdiff_t>(f >> kFrac) * ns;
        if (!Patterned || ((pattern >> (15 - ((p.first + i) & 15))) & 1))
            *px = combine<M>(*px, color);
    }
}

template <WriteMode M>
void walk_any(Framebuffer& fb, const LinePlan& p, std::uint8_t color, std::uint16_t pattern) {
    if (pattern == 0xFFFF)
        walk<M, false>(fb, p, color, pattern);
    else
        walk<M, true>(fb, p, color, pattern);
}

std::uint32_t line_once(Framebuffer& fb, const Rect& c, int x0, int y0, int x1, int y1,
                        std::uint8_t color, WriteMode mode, std::uint16_t pattern) {
    if (c.empty()) return 0;
    const LinePlan p = plan_line(x0, y0, x1, y1, c);
    if (p.count == 0) return 0;
    switch (mode) {
        case WriteMode::Copy:
            walk_any<WriteMode::Copy>(fb, p, color, pattern);
            break;
        case WriteMode::Xor:
            walk_any<WriteMode::Xor>(fb, p, color, pattern);
            break;
        case WriteMode::Or:
            walk_any<WriteMode::Or>(fb, p, color, pattern);
            break;
        case WriteMode::And:
            walk_any<WriteMode::And>(fb, p, color, pattern);
            break;
        case WriteMode::Not:
            walk_any<WriteMode::Not>(fb, p, color, pattern);
            break;
    }
    return static_cast<std::uint32_t>(p.count);
}

// ---- Pattern spans ----------------------------------------------------------

// Eight pixels of one pattern row, the first for a column that is 0 mod 8.
std::uint64_t expand(std::uint8_t bits, std::uint8_t color) {
    std::uint8_t px[8];
    for (int i = 0; i < 8; ++i) px[i] = (bits & (0x80 >> i)) ? color : 0;
    std::uint64_t v;
    std::memcpy(&v, px, 8);
    return v;
}

// Writes [x0, x1] of row y (already clipped) with the fill pattern.
class SpanFiller {
  public:
    SpanFiller(Framebuffer& fb, const DrawState& st) : fb_(fb) {
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t bits = st.fill_rows[static_cast<std::size_t>(i)];
            kind_[i] = bits == 0 ? 0 : bits == 0xFF ? 1 : 2;
            value_[i] = bits == 0xFF ? st.fill_color : 0;
            if (kind_[i] != 2) continue;
            // Nine periods, so a 64-pixel window may start at any (x & 7).
            const std::uint64_t v = expand(bits, st.fill_color);
            for (int k = 0; k < 9; ++k) std::memcpy(line_[i] + 8 * k, &v, 8);
        }
    }
    void span(int y, int x0, int x1) {
        std::uint8_t* p = fb_.row(y) + x0;
        const int n = x1 - x0 + 1;
        const int r = y & 7;
        if (kind_[r] != 2) {
            fill_bytes(p, value_[r], static_cast<std::size_t>(n));
            return;
        }
        const std::uint8_t* src = line_[r] + (x0 & 7);
        int i = 0;
        for (; i + 64 <= n; i += 64) std::memcpy(p + i, src, 64);
        copy_bytes(p + i, src, static_cast<std::size_t>(n - i));
    }

  private:
    Framebuffer& fb_;
    std::uint8_t kind_[8];
    std::uint8_t value_[8];
    std::uint8_t line_[8][72];
};

// ---- Curves -------------------------------------------------------------------
//
// Arcs are drawn in integers: cos and sin of whole degrees come from a
// fixed-point table, and each test is decided with an error bound that
// covers both the table and the double-precision formulas the arcs have
// always been drawn with. Only a value inside that bound (a point within
// rounding distance of an arc's end, a radius times a cosine within
// rounding distance of a half) is settled by evaluating the double formula
// itself, so every pixel stays where it always was.

__extension__ using Wide = __int128;  // products of 52-bit cosines and 28-bit lengths

constexpr int kTrigBits = 52;
constexpr double kPi = 3.14159265358979323846;

// cos and sin of 0..359 degrees times 2^kTrigBits, within a few units of
// the exact values; one quadrant is computed and mirrored.
struct TrigTable {
    std::int64_t cos[360], sin[360];
};
const TrigTable& trig() {
    static const TrigTable table = [] {
        std::int64_t q[91];
        for (int d = 0; d <= 90; ++d)
            q[d] = std::llround(std::ldexp(std::sin(d * (kPi / 180)), kTrigBits));
        TrigTable t{};
        for (int d = 0; d < 360; ++d) {
            const int m = d % 90;
            const std::int64_t up = q[m], down = q[90 - m];
            switch (d / 90) {
                case 0:
                    t.sin[d] = up, t.cos[d] = down;
                    break;
                case 1:
                    t.sin[d] = down, t.cos[d] = -up;
                    break;
                case 2:
                    t.sin[d] = -up, t.cos[d] = -down;
                    break;
                default:
                    t.sin[d] = -down, t.cos[d] = up;
                    break;
            }
        }
        return t;
    }();
    return table;
}

int wrap360(int deg) {
    const int m = deg % 360;
    return m < 0 ? m + 360 : m;
}

// A bound, in table units per unit of the magnitude it multiplies, on how
// far the table's products and the double formula's results can be from
// the exact values taken together: table entries are within 2 units, the
// doubles' roundings add a few, and an angle in radians computed in double
// carries up to three roundings, |deg| pi / 180 * 3 * 2^-53 or |deg| / 38
// units.
std::int64_t slack(int deg) {
    return 64 + std::abs(static_cast<std::int64_t>(deg)) / 4;
}

// The two ways the double formulas turn degrees into radians.
enum class Radians : std::uint8_t {
    Scaled,   // deg * (pi / 180)
    Divided,  // deg * pi / 180
};

double radians(int deg, Radians form) {
    constexpr double kDeg = kPi / 180.0;
    return form == Radians::Scaled ? deg * kDeg : deg * kPi / 180.0;
}

// lround(r * cos(deg)) or lround(r * sin(deg)), as the double formula rounds it.
int round_trig(int r, int deg, bool use_sin, Radians form) {
    const int d = wrap360(deg);
    const Wide v = static_cast<Wide>(r) * (use_sin ? trig().sin[d] : trig().cos[d]);
    const Wide mag = v < 0 ? -v : v;
    const Wide one = static_cast<Wide>(1) << kTrigBits, half = one >> 1;
    const Wide off = (mag & (one - 1)) - half;
    const Wide bound = static_cast<Wide>(r) * slack(deg) + 1;
    if (off <= bound && off >= -bound) {
        // Within rounding distance of a half (sin 30 is one): the formula decides.
        const double rad = radians(deg, form);
        return static_cast<int>(std::lround(r * (use_sin ? std::sin(rad) : std::cos(rad))));
    }
    const int n = static_cast<int>((mag + half) >> kTrigBits);
    return v < 0 ? -n : n;
}

// Arc membership of a point (u, v) of an ellipse with radii a, b (v upward):
// its direction in the ellipse's parameter space, d = (u b, v a), must lie
// counter-clockwise of the start direction S and clockwise of the end
// direction E (either, for a sweep over 180 degrees), each with a tolerance
// of 1e-9 (|dx| + |dy|).
class ArcFilter {
  public:
    ArcFilter(int start, int end, int a, int b) : a_(a), b_(b), start_(start) {
        if (end < start) end += 360;
        end_ = end;
        const int sweep = end - start;
        full_ = sweep >= 360;
        point_ = sweep == 0;
        wide_ = sweep > 180;
        const TrigTable& t = trig();
        sc_ = t.cos[wrap360(start)], ss_ = t.sin[wrap360(start)];
        ec_ = t.cos[wrap360(end)], es_ = t.sin[wrap360(end)];
        start_slack_ = slack(start), end_slack_ = slack(end);
    }
    bool full() const { return full_; }
    bool single() const { return point_; }
    bool wide() const { return wide_; }
    int start() const { return start_; }
    int end() const { return end_; }

    // S x d >= -tolerance.
    bool past_start(int u, int v) const {
        const std::int64_t dx = static_cast<std::int64_t>(u) * b_;
        const std::int64_t dy = static_cast<std::int64_t>(v) * a_;
        const std::int64_t l1 = std::abs(dx) + std::abs(dy);
        const Wide h = static_cast<Wide>(sc_) * dy - static_cast<Wide>(ss_) * dx +
                       static_cast<Wide>(kTol) * l1;
        const Wide bound = static_cast<Wide>(start_slack_) * l1;
        if (h > bound) return true;
        if (h < -bound) return false;
        const double fdx = static_cast<double>(u) * b_, fdy = static_cast<double>(v) * a_;
        const double rad = radians(start_, Radians::Scaled);
        return std::cos(rad) * fdy - std::sin(rad) * fdx >= -tolerance(fdx, fdy);
    }
    // d x E >= -tolerance.
    bool before_end(int u, int v) const {
        const std::int64_t dx = static_cast<std::int64_t>(u) * b_;
        const std::int64_t dy = static_cast<std::int64_t>(v) * a_;
        const std::int64_t l1 = std::abs(dx) + std::abs(dy);
        const Wide h = static_cast<Wide>(es_) * dx - static_cast<Wide>(ec_) * dy +
                       static_cast<Wide>(kTol) * l1;
        const Wide bound = static_cast<Wide>(end_slack_) * l1;
        if (h > bound) return true;
        if (h < -bound) return false;
        const double fdx = static_cast<double>(u) * b_, fdy = static_cast<double>(v) * a_;
        const double rad = radians(end_, Radians::Scaled);
        return fdx * std::sin(rad) - fdy * std::cos(rad) >= -tolerance(fdx, fdy);
    }

  private:
    static double tolerance(double dx, double dy) { return 1e-9 * (std::fabs(dx) + std::fabs(dy)); }
    // 1e-9 in table units.
    static constexpr std::int64_t kTol = 4503600;

    int a_, b_, start_, end_ = 0;
    bool full_ = false, point_ = false, wide_ = false;
    std::int64_t sc_ = 0, ss_ = 0, ec_ = 0, es_ = 0;
    std::int64_t start_slack_ = 0, end_slack_ = 0;
};

// Plots with or without bounds checks.
struct QuarterPoint {
    int u, v;
};

// Calls visit(u, v) for the first quadrant of the ellipse outline, from
// (0, b) to (a, 0), and turn() where it passes from steps along u (each
// point one column on) to steps along v (each one row down). Each step
// moves right, down or both, so the direction turns one way all along: in
// each quadrant the points are mirrored into, a half plane through the
// centre holds a run of consecutive points.
template <class Visit, class Turn>
void quarter_outline(long long a, long long b, Visit&& visit, Turn&& turn) {
    const long long a2 = a * a, b2 = b * b;
    long long x = 0, y = b;
    long long dx = 0, dy = 2 * a2 * y;
    long long d1 = 4 * (b2 - a2 * b) + a2;
    while (dx < dy) {
        visit(static_cast<int>(x), static_cast<int>(y));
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
    turn();
    long long d2 = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        visit(static_cast<int>(x), static_cast<int>(y));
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

// The quarter into `buf` (grown as needed); returns the number of points
// and in `steep` the number before the turn.
int quarter_points(long long a, long long b, std::vector<QuarterPoint>& buf, int& steep) {
    if (buf.size() < static_cast<std::size_t>(a + b + 2))
        buf.resize(static_cast<std::size_t>(a + b + 2));
    QuarterPoint* out = buf.data();
    std::size_t n = 0, cap = buf.size();
    quarter_outline(
        a, b,
        [&](int u, int v) {
            if (n == cap) [[unlikely]] {
                buf.resize(2 * cap);
                out = buf.data(), cap = buf.size();
            }
            out[n++] = {u, v};
        },
        [&] { steep = static_cast<int>(n); });
    return static_cast<int>(n);
}

std::vector<QuarterPoint>& quarter_buffer() {
    static std::vector<QuarterPoint> points;
    return points;
}

// The first index in [0, n) where `test` differs from test(0) (`first`),
// given that it changes exactly once and test(n - 1) differs; the search
// starts at `guess` and widens from there.
template <class F>
int change_point(int n, int guess, bool first, F&& test) {
    int lo = 0, hi = n - 1;  // test(lo) == first, test(hi) != first
    const int g = std::clamp(guess, 1, n - 1);
    if (test(g) == first) {
        lo = g;
        for (int step = 1; lo + step < hi; step *= 2) {
            if (test(lo + step) != first) {
                hi = lo + step;
                break;
            }
            lo += step;
        }
    } else {
        hi = g;
        for (int step = 1; hi - step > lo; step *= 2) {
            if (test(hi - step) == first) {
                lo = hi - step;
                break;
            }
            hi -= step;
        }
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (test(mid) == first)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// An outline quarter and what to draw of it.
struct ArcQuarter {
    const QuarterPoint* p;
    int n;
    int steep;                    // points [0, steep) have u = index
    int cx, cy;                   // the centre on screen
    const Rect* clip;             // null when the whole ellipse is on it
    const ArcFilter* part;        // null for the whole ellipse
    int guess[2];                 // about where each end of the arc falls
    bool start_at[4], end_at[4];  // each test at the top, bottom, right, left

    // The outline index nearest the direction of `deg` mirrored into the
    // first quadrant.
    static int nearest(const QuarterPoint* p, int n, int steep, int a, int b, int deg) {
        const TrigTable& t = trig();
        const int d = wrap360(deg);
        const Wide one = static_cast<Wide>(1) << kTrigBits, half = one >> 1;
        const auto u =
            static_cast<int>((a * static_cast<Wide>(std::abs(t.cos[d])) + half) >> kTrigBits);
        if (u < steep) return u;
        const auto v =
            static_cast<int>((b * static_cast<Wide>(std::abs(t.sin[d])) + half) >> kTrigBits);
        return std::min(n - 1, steep + std::max(0, p[steep].v - v));
    }
};

// The points of the quarter mirrored by (SU, SV) that lie on the arc, as
// the outline has always drawn them: points on an axis belong to the
// quadrants with SU = 1 or SV = 1 only.
template <int SU, int SV>
std::uint32_t draw_quadrant(Framebuffer& fb, const ArcQuarter& q, std::uint8_t color) {
    const QuarterPoint* p = q.p;
    int lo = 0, hi = q.n;
    if (SU < 0)
        while (lo < hi && p[lo].u == 0) ++lo;
    if (SV < 0)
        while (hi > lo && p[hi - 1].v == 0) --hi;
    if (lo >= hi) return 0;
    std::uint8_t* const px = fb.pixels.data();
    const int centre = q.cy * W + q.cx;
    std::uint32_t count = 0;
    auto draw = [&](int from, int to) {
        from = std::max(from, lo), to = std::min(to, hi);
        if (!q.clip) {
            for (int i = from; i < to; ++i) px[centre + SU * p[i].u - SV * W * p[i].v] = color;
            if (to > from) count += static_cast<std::uint32_t>(to - from);
            return;
        }
        const Rect& c = *q.clip;
        const auto cw = static_cast<unsigned>(c.w - 1);
        const auto ch = static_cast<unsigned>(c.h - 1);
        for (int i = from; i < to; ++i) {
            const int x = q.cx + SU * p[i].u, y = q.cy - SV * p[i].v;
            if (static_cast<unsigned>(x - c.left()) > cw || static_cast<unsigned>(y - c.top()) > ch)
                continue;
            px[y * W + x] = color;
            ++count;
        }
    };
    if (!q.part) {
        draw(lo, hi);
        return count;
    }
    // Where each test changes along the mirrored quarter, which runs from
    // the top (or bottom) to the right (or left) axis.
    const ArcFilter& arc = *q.part;
    const int head = SV > 0 ? 0 : 1, tail = SU > 0 ? 2 : 3;
    const bool s0 = q.start_at[head], e0 = q.end_at[head];
    const int ts = s0 == q.start_at[tail] ? q.n : change_point(q.n, q.guess[0], s0, [&](int i) {
        return arc.past_start(SU * p[i].u, SV * p[i].v);
    });
    const int te = e0 == q.end_at[tail] ? q.n : change_point(q.n, q.guess[1], e0, [&](int i) {
        return arc.before_end(SU * p[i].u, SV * p[i].v);
    });
    const int cut[4] = {0, std::min(ts, te), std::max(ts, te), q.n};
    for (int k = 0; k < 3; ++k) {
        if (cut[k] >= cut[k + 1]) continue;
        const bool s = cut[k] < ts ? s0 : !s0, e = cut[k] < te ? e0 : !e0;
        if (arc.wide() ? (s || e) : (s && e)) draw(cut[k], cut[k + 1]);
    }
    return count;
}

// Largest and smallest of r * f(angle) over the arc, f = cos or sin.
void arc_extent(int start, int end, int r, bool use_sin, int& lo, int& hi) {
    if (end < start) end += 360;
    if (end - start >= 360) {
        lo = -r, hi = r;
        return;
    }
    auto val = [&](int deg) { return round_trig(r, deg, use_sin, Radians::Divided); };
    lo = std::min(val(start), val(end));
    hi = std::max(val(start), val(end));
    // Extremes inside the arc: multiples of 90 degrees.
    const int first = start / 90 + (start > 0 && start % 90 != 0 ? 1 : 0);
    for (int k = first; k * 90 <= end; ++k) {
        const int v = val(k * 90);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// ---- Flood fill scratch -------------------------------------------------------

// Each run found is marked at its first pixel with the number of the call
// and its last column, so marks of earlier calls read as unmarked and
// nothing needs clearing. The marks go column by column: the search mostly
// moves up and down.
struct FloodScratch {
    struct Run {
        int y, x0, x1;
    };
    static constexpr int kColumnBits = 10;
    static constexpr std::uint32_t kColumns = (1u << kColumnBits) - 1;
    std::vector<std::uint32_t> mark = std::vector<std::uint32_t>(static_cast<std::size_t>(W * H));
    std::uint32_t call = 0;
    std::vector<Run> runs;
    // Seeds: a row, a column range to scan and the side of the run that
    // gave it (0 for none, 1 above, 2 below), packed in one word so that
    // popping the seed just pushed reads it back in one piece.
    std::vector<std::uint32_t> todo;
    static std::uint32_t seed(int y, int x0, int x1, std::uint32_t from) {
        return from << 30 | static_cast<std::uint32_t>(y) << 2 * kColumnBits |
               static_cast<std::uint32_t>(x0) << kColumnBits | static_cast<std::uint32_t>(x1);
    }
    std::uint32_t& mark_at(int x, int y) { return mark[static_cast<std::size_t>(x * H + y)]; }
    void next_call() {
        if (++call > UINT32_MAX >> kColumnBits) {
            std::fill(mark.begin(), mark.end(), 0);
            call = 1;
        }
    }
};
static_assert(W <= 1024 && H <= 1024, "seeds and marks pack columns and rows in 10 bits");

FloodScratch& flood_scratch() {
    static FloodScratch scratch;
    return scratch;
}

// Searches of a row, sixteen pixels at a time: one bit per pixel, set
// where the pixel equals c (Equal) or differs from it.
template <bool Equal>
inline unsigned match16(const std::uint8_t* p, std::uint8_t c) {
#if defined(__SSE2__)
    const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                      _mm_set1_epi8(static_cast<char>(c)));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(eq));
    return Equal ? bits : bits ^ 0xFFFFu;
#else
    unsigned bits = 0;
    for (int k = 0; k < 16; ++k) bits |= static_cast<unsigned>((p[k] == c) == Equal) << k;
    return bits;
#endif
}

// The first i in [i, end) where row[i] == c (Equal) or != c, or end.
template <bool Equal>
int find_first(const std::uint8_t* row, int i, int end, std::uint8_t c) {
    for (; i + 16 <= end; i += 16)
        if (const unsigned m = match16<Equal>(row + i, c)) return i + std::countr_zero(m);
    while (i < end && (row[i] == c) != Equal) ++i;
    return i;
}
int find_color(const std::uint8_t* row, int i, int end, std::uint8_t c) {
    return find_first<true>(row, i, end, c);
}
int find_other(const std::uint8_t* row, int i, int end, std::uint8_t c) {
    return find_first<false>(row, i, end, c);
}
// The last i in [lo, end) with row[i] == c, or lo - 1.
int find_color_back(const std::uint8_t* row, int lo, int end, std::uint8_t c) {
    for (; end - 16 >= lo; end -= 16)
        if (const unsigned m = match16<true>(row + end - 16, c))
            return end - 16 + 31 - std::countl_zero(m);
    while (end > lo && row[end - 1] != c) --end;
    return end - 1;
}

// The rows of `o` outside `inner`: full rows above and below it, the
// side columns beside it.
template <WriteMode M>
std::uint32_t outline(Framebuffer& fb, const Rect& o, const Rect& inner, bool hollow,
                      std::uint8_t color) {
    std::uint32_t n = 0;
    const int w = o.w;
    auto full = [&](int y) {
        std::uint8_t* row = fb.row(y) + o.left();
        if constexpr (M == WriteMode::Copy) {
            fill_bytes(row, color, static_cast<std::size_t>(w));
        } else {
            for (int i = 0; i < w; ++i) row[i] = combine<M>(row[i], color);
        }
        n += static_cast<std::uint32_t>(w);
    };
    const int mid_top = hollow ? std::max(o.top(), inner.top()) : o.bottom() + 1;
    const int mid_bottom = hollow ? std::min(o.bottom(), inner.bottom()) : o.bottom();
    int y = o.top();
    for (; y < mid_top && y <= o.bottom(); ++y) full(y);
    const int a0 = o.left(), a1 = std::min(o.right(), inner.left() - 1);
    const int b0 = std::max(o.left(), inner.right() + 1), b1 = o.right();
    // Side columns go down column by column: a row at a time would be a
    // call per pixel or two.
    if (y <= mid_bottom) {
        auto column = [&](int x) {
            std::uint8_t* p = fb.row(y) + x;
            for (int yy = y; yy <= mid_bottom; ++yy, p += W) *p = combine<M>(*p, color);
            n += static_cast<std::uint32_t>(mid_bottom - y + 1);
        };
        for (int x = a0; x <= a1; ++x) column(x);
        for (int x = b0; x <= b1; ++x) column(x);
        y = mid_bottom + 1;
    }
    for (; y <= o.bottom(); ++y) full(y);
    return n;
}

}  // namespace

const PatternRows& pattern_rows(FillPattern pattern) {
    const auto i = static_cast<std::size_t>(pattern);
    return kPatterns[i < std::size(kPatterns) ? i : 1];
}

std::uint32_t draw_line(Framebuffer& fb, const DrawState& st, int x1, int y1, int x2, int y2) {
    const Rect c = st.clip_rect();
    const int ox = st.viewport.left(), oy = st.viewport.top();
    const int ax = bound(static_cast<long long>(x1) + ox),
              ay = bound(static_cast<long long>(y1) + oy);
    const int bx = bound(static_cast<long long>(x2) + ox),
              by = bound(static_cast<long long>(y2) + oy);
    if (st.thickness <= 1)
        return line_once(fb, c, ax, ay, bx, by, st.color, st.write_mode, st.line_pattern);
    // Thick: three parallel lines beside each other across the major axis,
    // so no pixel is written twice (XOR stays reversible).
    const bool xmajor = std::abs(bx - ax) >= std::abs(by - ay);
    std::uint32_t n = 0;
    for (int d = -1; d <= 1; ++d) {
        const int px = xmajor ? 0 : d, py = xmajor ? d : 0;
        n += line_once(fb, c, ax + px, ay + py, bx + px, by + py, st.color, st.write_mode,
                       st.line_pattern);
    }
    return n;
}

// A stroke font's text is many short lines: the walk is planned and done here
// with no call between.
[[gnu::flatten]] std::uint32_t screen_line(Framebuffer& fb, const Rect& clip, int x1, int y1,
                                           int x2, int y2, std::uint8_t color) {
    return line_once(fb, intersect(clip, kWholeScreen), x1, y1, x2, y2, color, WriteMode::Copy,
                     0xFFFF);
}

std::uint32_t draw_rectangle(Framebuffer& fb, const DrawState& st, int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const int ox = st.viewport.left(), oy = st.viewport.top();
    const int w = st.thickness > 1 ? 1 : 0;
    // The outline is the outer rectangle minus the inner one; every pixel once.
    const Rect outer = Rect::corners(
        bound(static_cast<long long>(l) + ox - w), bound(static_cast<long long>(t) + oy - w),
        bound(static_cast<long long>(r) + ox + w), bound(static_cast<long long>(b) + oy + w));
    const Rect inner = Rect::corners(outer.left() + 1 + 2 * w, outer.top() + 1 + 2 * w,
                                     outer.right() - 1 - 2 * w, outer.bottom() - 1 - 2 * w);
    const Rect c = st.clip_rect();
    const Rect o = intersect(outer, c);
    if (o.empty()) return 0;
    const bool hollow = !inner.empty();
    std::uint32_t n = 0;
    if (st.line_pattern != 0xFFFF) {
        // Styled outlines go edge by edge like lines.
        for (int d = 0; d <= 2 * w; ++d) {
            const int L = outer.left() + d, T = outer.top() + d, R = outer.right() - d,
                      B = outer.bottom() - d;
            if (L > R || T > B) break;
            n += line_once(fb, c, L, T, R, T, st.color, st.write_mode, st.line_pattern);
            if (B != T) n += line_once(fb, c, L, B, R, B, st.color, st.write_mode, st.line_pattern);
            if (B - T > 1) {
                n += line_once(fb, c, L, T + 1, L, B - 1, st.color, st.write_mode, st.line_pattern);
                if (R != L)
                    n += line_once(fb, c, R, T + 1, R, B - 1, st.color, st.write_mode,
                                   st.line_pattern);
            }
        }
        return n;
    }
    switch (st.write_mode) {
        case WriteMode::Copy:
            return outline<WriteMode::Copy>(fb, o, inner, hollow, st.color);
        case WriteMode::Xor:
            return outline<WriteMode::Xor>(fb, o, inner, hollow, st.color);
        case WriteMode::Or:
            return outline<WriteMode::Or>(fb, o, inner, hollow, st.color);
        case WriteMode::And:
            return outline<WriteMode::And>(fb, o, inner, hollow, st.color);
        case WriteMode::Not:
            return outline<WriteMode::Not>(fb, o, inner, hollow, st.color);
    }
    return n;
}

std::uint32_t draw_circle(Framebuffer& fb, const DrawState& st, int x, int y, int r) {
    r = std::min(std::abs(r), kFar);
    const int cx = bound(static_cast<long long>(x) + st.viewport.left());
    const int cy = bound(static_cast<long long>(y) + st.viewport.top());
    const Rect c = st.clip_rect();
    const Reach where = reach(c, cx, cy, r, r);
    if (where == Reach::Outside) return 0;
    const bool inside = where == Reach::Inside;
    const std::uint8_t color = st.color;
    if (inside) {
        std::uint8_t* o = fb.pixels.data() + cy * W + cx;
        int px = 0, py = r, d = 1 - r;
        std::uint32_t n = 0;
        while (px <= py) {
            o[py * W + px] = color, o[py * W - px] = color;
            o[-py * W + px] = color, o[-py * W - px] = color;
            o[px * W + py] = color, o[px * W - py] = color;
            o[-px * W + py] = color, o[-px * W - py] = color;
            n += 8;
            if (d < 0) {
                d += 2 * px + 3;
            } else {
                d += 2 * (px - py) + 5;
                --py;
            }
            ++px;
        }
        return n;
    }
    Plotter plot{fb, c, true, color};
    int px = 0, py = r, d = 1 - r;
    while (px <= py) {
        plot(cx + px, cy + py), plot(cx - px, cy + py), plot(cx + px, cy - py),
            plot(cx - px, cy - py);
        plot(cx + py, cy + px), plot(cx - py, cy + px), plot(cx + py, cy - px),
            plot(cx - py, cy - px);
        if (d < 0) {
            d += 2 * px + 3;
        } else {
            d += 2 * (px - py) + 5;
            --py;
        }
        ++px;
    }
    return plot.count;
}

std::uint32_t draw_ellipse(Framebuffer& fb, const DrawState& st, int x, int y, int start, int end,
                           int xr, int yr) {
    xr = std::min(std::abs(xr), kMaxRadius);
    yr = std::min(std::abs(yr), kMaxRadius);
    start = std::clamp(start, -kFar, kFar);
    end = std::clamp(end, -kFar, kFar);
    const int cx = bound(static_cast<long long>(x) + st.viewport.left());
    const int cy = bound(static_cast<long long>(y) + st.viewport.top());
    const Rect c = st.clip_rect();
    const Reach where = reach(c, cx, cy, xr, yr);
    if (where == Reach::Outside) return 0;
    const bool inside = where == Reach::Inside;
    Plotter plot{fb, c, !inside, st.color};
    const ArcFilter arc(start, end, xr, yr);
    if (arc.single()) {
        plot(cx + round_trig(xr, start, false, Radians::Scaled),
             cy - round_trig(yr, start, true, Radians::Scaled));
        return plot.count;
    }
    if (xr == 0 || yr == 0) {
        // Flat: the arc sweeps a segment of the axis.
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
    const std::uint8_t color = st.color;
    if (arc.full() && inside) {
        // The whole outline: each point with its mirror images, as it comes.
        std::uint8_t* const o = fb.pixels.data() + cy * W + cx;
        std::uint32_t n = 0;
        quarter_outline(
            xr, yr,
            [&](int u, int v) {
                o[u - v * W] = color;
                o[-u - v * W] = color;
                o[u + v * W] = color;
                o[-u + v * W] = color;
                n += 1 + (u != 0) + (v != 0) + (u != 0 && v != 0);
            },
            [] {});
        return n;
    }
    std::vector<QuarterPoint>& pts = quarter_buffer();
    int steep = 0;
    const int n = quarter_points(xr, yr, pts, steep);
    ArcQuarter q{pts.data(), n, steep, cx, cy, inside ? nullptr : &c, nullptr, {}, {}, {}};
    if (!arc.full()) {
        q.part = &arc;
        const QuarterPoint* p = q.p;
        const int top = p[0].v, side = p[n - 1].u;
        const QuarterPoint axis[4] = {{0, top}, {0, -top}, {side, 0}, {-side, 0}};
        for (int k = 0; k < 4; ++k) {
            q.start_at[k] = arc.past_start(axis[k].u, axis[k].v);
            q.end_at[k] = arc.before_end(axis[k].u, axis[k].v);
        }
        q.guess[0] = ArcQuarter::nearest(p, n, steep, xr, yr, arc.start());
        q.guess[1] = ArcQuarter::nearest(p, n, steep, xr, yr, arc.end());
    }
    return draw_quadrant<1, 1>(fb, q, color) + draw_quadrant<-1, 1>(fb, q, color) +
           draw_quadrant<1, -1>(fb, q, color) + draw_quadrant<-1, -1>(fb, q, color);
}

std::uint32_t fill_rect(Framebuffer& fb, const DrawState& st, int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const Rect want = Rect::corners(bound(static_cast<long long>(l) + st.viewport.left()),
                                    bound(static_cast<long long>(t) + st.viewport.top()),
                                    bound(static_cast<long long>(r) + st.viewport.left()),
                                    bound(static_cast<long long>(b) + st.viewport.top()));
    const Rect a = intersect(want, st.clip_rect());
    if (a.empty()) return 0;
    SpanFiller fill(fb, st);
    for (int y = a.top(); y <= a.bottom(); ++y) fill.span(y, a.left(), a.right());
    return static_cast<std::uint32_t>(a.w) * static_cast<std::uint32_t>(a.h);
}

std::uint32_t clear_viewport(Framebuffer& fb, const DrawState& st) {
    const Rect a = intersect(st.viewport, kWholeScreen);
    if (a.empty()) return 0;
    const auto w = static_cast<std::size_t>(a.w);
    for (int y = a.top(); y <= a.bottom(); ++y) fill_bytes(fb.row(y) + a.left(), 0, w);
    return static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(a.h);
}

std::uint32_t fill_polygon(Framebuffer& fb, const DrawState& st, int n, const int* points) {
    if (n < 3 || !points) return 0;
    struct Edge {
        long long x0, y0, x1, y1;  // y0 < y1
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(n));
    long long ymin = kFar, ymax = -kFar;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        long long ax = bound(static_cast<long long>(points[2 * i]) + st.viewport.left());
        long long ay = bound(static_cast<long long>(points[2 * i + 1]) + st.viewport.top());
        long long bx = bound(static_cast<long long>(points[2 * j]) + st.viewport.left());
        long long by = bound(static_cast<long long>(points[2 * j + 1]) + st.viewport.top());
        if (ay == by) continue;
        if (ay > by) std::swap(ax, bx), std::swap(ay, by);
        edges.push_back({ax, ay, bx, by});
        ymin = std::min(ymin, ay);
        ymax = std::max(ymax, by);
    }
    if (edges.empty()) return 0;
    const Rect c = st.clip_rect();
    if (c.empty()) return 0;
    const long long top = std::max<long long>(ymin, c.top());
    const long long bottom = std::min<long long>(ymax, c.bottom());
    SpanFiller fill(fb, st);
    struct Cross {
        double key;
        long long num, den;  // x = num / den, den > 0
    };
    std::vector<Cross> xs;
    xs.reserve(edges.size());
    std::uint32_t count = 0;
    auto floor_div = [](long long a, long long b) {
        long long q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    };
    for (long long y = top; y <= bottom; ++y) {
        xs.clear();
        for (const Edge& e : edges) {
            if (y < e.y0 || y >= e.y1) continue;
            const long long den = e.y1 - e.y0;
            const long long num = e.x0 * den + (y - e.y0) * (e.x1 - e.x0);
            xs.push_back({static_cast<double>(num) / static_cast<double>(den), num, den});
        }
        std::sort(xs.begin(), xs.end(),
                  [](const Cross& a, const Cross& b) { return a.key < b.key; });
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Pixel centres from ceil(left) to floor(right).
            long long x0 = -floor_div(-xs[i].num, xs[i].den);
            long long x1 = floor_div(xs[i + 1].num, xs[i + 1].den);
            x0 = std::max<long long>(x0, c.left());
            x1 = std::min<long long>(x1, c.right());
            if (x0 > x1) continue;
            fill.span(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
            count += static_cast<std::uint32_t>(x1 - x0 + 1);
        }
    }
    return count;
}

std::uint32_t flood_fill(Framebuffer& fb, const DrawState& st, int x, int y, std::uint8_t border,
                         std::uint32_t& reads) {
    reads = 0;
    const Rect c = st.clip_rect();
    const long long sx = static_cast<long long>(x) + st.viewport.left();
    const long long sy = static_cast<long long>(y) + st.viewport.top();
    if (c.empty() || sx < c.left() || sx > c.right() || sy < c.top() || sy > c.bottom()) return 0;
    const std::uint8_t* px = fb.pixels.data();
    if (px[sy * W + sx] == border) {
        reads = 1;
        return 0;
    }
    // Paint each run as it is found, unless the pattern may write the
    // border colour; then find the whole area first. The search finds the
    // runs in the order the pixel-by-pixel search did and counts what that
    // one examined: each pixel of a seed's range once, except the rest of a
    // run it finds, and each run's pixels once more when found. It steps
    // over borders sixteen pixels at a time and over runs already found in
    // one step.
    bool ink = false, paper = false;  // pattern bits set, clear
    for (const std::uint8_t bits : st.fill_rows) ink |= bits != 0, paper |= bits != 0xFF;
    const bool later = (ink && st.fill_color == border) || (paper && border == 0);
    SpanFiller fill(fb, st);
    FloodScratch& s = flood_scratch();
    s.next_call();
    const std::uint32_t call = s.call << FloodScratch::kColumnBits;
    std::vector<FloodScratch::Run>& runs = s.runs;
    std::vector<std::uint32_t>& todo = s.todo;
    runs.clear();
    todo.clear();
    todo.push_back(
        FloodScratch::seed(static_cast<int>(sy), static_cast<int>(sx), static_cast<int>(sx), 0));
    std::uint64_t examined = 0;
    std::uint32_t count = 0;
    constexpr int kBits = FloodScratch::kColumnBits;
    constexpr std::uint32_t kMask = FloodScratch::kColumns;
    while (!todo.empty()) {
        const std::uint32_t packed = todo.back();
        todo.pop_back();
        const std::uint32_t from = packed >> 30;
        const int yy = static_cast<int>(packed >> 2 * kBits & kMask);
        const int x0 = static_cast<int>(packed >> kBits & kMask);
        const int x1 = static_cast<int>(packed & kMask);
        const std::uint8_t* row = px + yy * W;
        int xx = x0;
        while (xx <= x1) {
            if (row[xx] == border) {
                const int e = find_other(row, xx + 1, x1 + 1, border);
                examined += static_cast<std::uint64_t>(e - xx);
                xx = e;
                continue;
            }
            // Past the seed's first pixel, xx follows a border pixel and
            // starts its run.
            int a = xx;
            if (xx == x0 && xx > c.left() && row[xx - 1] != border)
                a = find_color_back(row, c.left(), xx - 1, border) + 1;
            std::uint32_t& mark = s.mark_at(a, yy);
            if ((mark & ~kMask) == call) {
                const int e = std::min(static_cast<int>(mark & kMask), x1);
                examined += static_cast<std::uint64_t>(e - xx + 1);
                xx = e + 1;
                continue;
            }
            const int b = find_color(row, xx + 1, c.right() + 1, border) - 1;
            examined += static_cast<std::uint64_t>(b - a + 2);
            mark = call | static_cast<std::uint32_t>(b);
            count += static_cast<std::uint32_t>(b - a + 1);
            if (later)
                runs.push_back({yy, a, b});
            else
                fill.span(yy, a, b);
            // A seed back into the run that gave this one, within its
            // columns, would only pass over that run: count it instead.
            const bool inside = a >= x0 && b <= x1;
            if (yy > c.top()) {
                if (from == 1 && inside)
                    examined += static_cast<std::uint64_t>(b - a + 1);
                else
                    todo.push_back(FloodScratch::seed(yy - 1, a, b, 2));
            }
            if (yy < c.bottom()) {
                if (from == 2 && inside)
                    examined += static_cast<std::uint64_t>(b - a + 1);
                else
                    todo.push_back(FloodScratch::seed(yy + 1, a, b, 1));
            }
            xx = b + 1;
        }
    }
    for (const FloodScratch::Run& r : runs) fill.span(r.y, r.x0, r.x1);
    reads = static_cast<std::uint32_t>(std::min<std::uint64_t>(examined, UINT32_MAX));
    return count;
}

std::uint32_t image_size(int l, int t, int r, int b) {
    const long long w = std::abs(static_cast<long long>(r) - l) + 1;
    const long long h = std::abs(static_cast<long long>(b) - t) + 1;
    if (w > 0xFFFF || h > 0xFFFF) return 0;
    const long long size = kImageHeader + w * h;
    return size > UINT32_MAX ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t get_image(const Framebuffer& fb, const DrawState& st, int l, int t, int r, int b,
                        std::uint8_t* out) {
    if (!out || image_size(l, t, r, b) == 0) return 0;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const int w = r - l + 1, h = b - t + 1;
    out[0] = static_cast<std::uint8_t>(w & 0xFF), out[1] = static_cast<std::uint8_t>(w >> 8);
    out[2] = static_cast<std::uint8_t>(h & 0xFF), out[3] = static_cast<std::uint8_t>(h >> 8);
    std::uint8_t* dst = out + kImageHeader;
    const long long x0 = static_cast<long long>(l) + st.viewport.left();
    const long long y0 = static_cast<long long>(t) + st.viewport.top();
    // Columns that lie on the screen; the rest read 0.
    const long long a = std::max<long long>(x0, 0), z = std::min<long long>(x0 + w - 1, W - 1);
    for (int j = 0; j < h; ++j, dst += w) {
        const long long yy = y0 + j;
        if (yy < 0 || yy >= H || a > z) {
            fill_bytes(dst, 0, static_cast<std::size_t>(w));
            continue;
        }
        if (a > x0) fill_bytes(dst, 0, static_cast<std::size_t>(a - x0));
        copy_bytes(dst + (a - x0), fb.row(static_cast<int>(yy)) + a,
                   static_cast<std::size_t>(z - a + 1));
        if (z < x0 + w - 1)
            fill_bytes(dst + (z - x0 + 1), 0, static_cast<std::size_t>(x0 + w - 1 - z));
    }
    return static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h);
}

namespace {

template <WriteMode M>
void blit_rows(Framebuffer& fb, const std::uint8_t* src, int stride, int x, int y, int w, int h) {
    for (int j = 0; j < h; ++j, src += stride) {
        std::uint8_t* d = fb.row(y + j) + x;
        if constexpr (M == WriteMode::Copy) {
            copy_bytes(d, src, static_cast<std::size_t>(w));
        } else {
            for (int i = 0; i < w; ++i) d[i] = combine<M>(d[i], src[i] & 15);
        }
    }
}

}  // namespace

std::uint32_t put_image(Framebuffer& fb, const DrawState& st, int x, int y, const std::uint8_t* img,
                        WriteMode op) {
    if (!img) return 0;
    const int w = img[0] | (img[1] << 8), h = img[2] | (img[3] << 8);
    if (w == 0 || h == 0) return 0;
    const long long x0 = static_cast<long long>(x) + st.viewport.left();
    const long long y0 = static_cast<long long>(y) + st.viewport.top();
    const Rect c = st.clip_rect();
    const long long a = std::max<long long>(x0, c.left()),
                    z = std::min<long long>(x0 + w - 1, c.right());
    const long long t = std::max<long long>(y0, c.top()),
                    b = std::min<long long>(y0 + h - 1, c.bottom());
    if (a > z || t > b) return 0;
    const std::uint8_t* src = img + kImageHeader + (t - y0) * w + (a - x0);
    const int cw = static_cast<int>(z - a + 1), ch = static_cast<int>(b - t + 1);
    const int cx = static_cast<int>(a), cy = static_cast<int>(t);
    switch (op) {
        case WriteMode::Copy:
            blit_rows<WriteMode::Copy>(fb, src, w, cx, cy, cw, ch);
            break;
        case WriteMode::Xor:
            blit_rows<WriteMode::Xor>(fb, src, w, cx, cy, cw, ch);
            break;
        case WriteMode::Or:
            blit_rows<WriteMode::Or>(fb, src, w, cx, cy, cw, ch);
            break;
        case WriteMode::And:
            blit_rows<WriteMode::And>(fb, src, w, cx, cy, cw, ch);
            break;
        case WriteMode::Not:
            blit_rows<WriteMode::Not>(fb, src, w, cx, cy, cw, ch);
            break;
    }
    return static_cast<std::uint32_t>(cw) * static_cast<std::uint32_t>(ch);
}

}  // namespace platform::raster
