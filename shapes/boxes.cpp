// Rectangle outlines: one, a shrinking nest, and a nest closing in on the
// second endpoint.
#include "shapes/word.hpp"

namespace belvo {

using word::hi;
using word::lo;
using word::w;

void boxes1(int x1, int y1, int x2, int y2) {
    rectangle(lo(x1, x2), lo(y1, y2), hi(x1, x2), hi(y1, y2));
}

void boxes2(int x1, int y1, int x2, int y2) {
    int16 left = lo(x1, x2), top = lo(y1, y2);
    int16 right = hi(x1, x2), bottom = hi(y1, y2);
    if (step == 1) {
        // Always solid, whatever newfill would choose.
        setfillstyle(SOLID_FILL, getcolor());
        bar(left, top, right, bottom);
        return;
    }
    while (left <= right && top <= bottom) {
        rectangle(left, top, right, bottom);
        left = w(left + step);
        top = w(top + step);
        right = w(right - step);
        bottom = w(bottom - step);
        poll();
    }
}

void boxes3(int x1, int y1, int x2, int y2) {
    if (step == 1) return;
    const int16 s = step;
    int16 ax = w(x1), ay = w(y1);
    const int16 bx = w(x2), by = w(y2);
    const int q = quadrant(ax, ay, bx, by);
    if (q == 5) return;
    const int16 dx = (q == 1 || q == 4) ? s : w(-s);
    const int16 dy = (q == 1 || q == 2) ? s : w(-s);
    // The moving corner keeps to the side of (x2, y2) it started on.
    while (quadrant(ax, ay, bx, by) == q) {
        rectangle(ax, ay, bx, by);
        ax = w(ax + dx);
        ay = w(ay + dy);
        poll();
    }
}

}  // namespace belvo
