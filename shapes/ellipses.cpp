// Nests of ellipses and elliptic arcs about the midpoint of the endpoints,
// and clusters of small ellipses at the corners of their rectangle.
#include "shapes/word.hpp"

namespace belvo {

using word::hi;
using word::mid;
using word::w;

namespace {

struct Arc {
    int start, end;
};

// Centre and radii shared by the nested arcs: each radius is half the span,
// rounded up.
struct Nest {
    int16 cx, cy, xr, yr;
};

Nest nest(int x1, int y1, int x2, int y2) {
    Nest n;
    n.cx = mid(x1, x2);
    n.xr = w(hi(x1, x2) - n.cx);
    n.cy = mid(y1, y2);
    n.yr = w(hi(y1, y2) - n.cy);
    return n;
}

// The arc that faces the second point, by its quadrant (1..4); q 5 has none.
bool facing(int q, const Arc (&arcs)[4], Arc& arc) {
    if (q < 1 || q > 4) return false;
    arc = arcs[q - 1];
    return true;
}

constexpr Arc quarters[4] = {{270, 360}, {180, 270}, {90, 180}, {0, 90}};
constexpr Arc halves[4] = {{225, 405}, {135, 315}, {45, 225}, {-45, 135}};
constexpr Arc odd_sides[4] = {{225, 315}, {225, 315}, {45, 135}, {45, 135}};
constexpr Arc even_sides[4] = {{135, 225}, {315, 405}, {315, 405}, {135, 225}};

// Arcs facing the second point while both radii stay at least lo, each
// radius moved by its own amount after every arc.
void arcs(int x1, int y1, int x2, int y2, const Arc (&table)[4], int16 lo, int dxr, int dyr) {
    Nest n = nest(x1, y1, x2, y2);
    Arc arc;
    if (!facing(quadrant(x1, y1, x2, y2), table, arc)) return;
    while (n.xr >= lo && n.yr >= lo) {
        ellipse(n.cx, n.cy, arc.start, arc.end, n.xr, n.yr);
        n.xr = w(n.xr + dxr);
        n.yr = w(n.yr + dyr);
        poll();
    }
}

int16 growth() {
    return w(step % 3 + 2);
}

// Four corners of the rectangle, each with a circle of radius step and an
// upright and a sideways ellipse widening to twice that; step turns.
void clusters(int x1, int y1, int x2, int y2, bool frame) {
    const int corners[4][2] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
    for (int16 i = 1; i <= step; i = w(i + 1)) {
        const int16 wide = w(step + i);
        for (const auto& p : corners) ellipse(p[0], p[1], 0, 360, step, step);
        for (const auto& p : corners) ellipse(p[0], p[1], 0, 360, step, wide);
        for (const auto& p : corners) ellipse(p[0], p[1], 0, 360, wide, step);
        if (frame) rectangle(x1, y1, x2, y2);
        poll();
    }
}

}  // namespace

void ellipses1(int x1, int y1, int x2, int y2) {
    const int16 cx = mid(x1, x2), cy = mid(y1, y2);
    const int16 k = growth();
    const int16 off = w(w(x1) - cx);
    int16 xr = w(off < 0 ? -off : off);
    int16 yr = k;
    while (xr >= step) {
        ellipse(cx, cy, 0, 360, xr, yr);
        xr = w(xr - k);
        yr = w(yr + k);
        poll();
    }
}

void ellipses2(int x1, int y1, int x2, int y2) {
    const int16 k = growth();
    arcs(x1, y1, x2, y2, quarters, step, -k, -k);
}

void ellipses3(int x1, int y1, int x2, int y2) {
    const int16 k = growth();
    arcs(x1, y1, x2, y2, quarters, 1, -k, k);
}

void ellipses4(int x1, int y1, int x2, int y2) {
    const int16 k = growth();
    arcs(x1, y1, x2, y2, quarters, 1, k, -k);
}

void ellipses5(int x1, int y1, int x2, int y2) {
    const int16 k = growth();
    arcs(x1, y1, x2, y2, halves, 1, k, -k);
}

void ellipses6(int x1, int y1, int x2, int y2) {
    Nest n = nest(x1, y1, x2, y2);
    const int16 lim = w(hi(n.xr, n.yr) >> 1);
    Arc arc;
    if (!facing(quadrant(x1, y1, x2, y2), step % 2 ? odd_sides : even_sides, arc)) return;
    while (n.xr > lim && n.yr > lim) {
        ellipse(n.cx, n.cy, arc.start, arc.end, n.xr, n.yr);
        // xr * 0.98 and yr / 0.98 truncated, with 0.98 the double just
        // below it: the exact products, in integers.
        n.xr = w((49 * n.xr - 1) / 50);
        n.yr = w((50 * n.yr) / 49);
        poll();
    }
}

void ellipses7(int x1, int y1, int x2, int y2) {
    clusters(x1, y1, x2, y2, false);
}

void ellipses8(int x1, int y1, int x2, int y2) {
    clusters(x1, y1, x2, y2, true);
}

}  // namespace belvo
