// Bow ties: straight lines through the midpoint of the endpoints, their
// ends sliding toward each other along two parallel edges.
#include "shapes/word.hpp"

namespace belvo {

using word::dist;
using word::hi;
using word::lo;
using word::mid;
using word::w;

void bows2(int x1, int y1, int x2, int y2) {
    int16 ax = w(x1), ay = w(y1), bx = w(x2), by = w(y2);
    const int16 minx = lo(ax, bx), miny = lo(ay, by);
    const int16 maxx = hi(ax, bx), maxy = hi(ay, by);
    const int16 midx = mid(ax, bx), midy = mid(ay, by);
    if (dist(ax, bx) < step) return;

    if (step == 1) {
        newfill(1);
        const int q = quadrant(ax, ay, bx, by);
        // Here the endpoints lie on the diagonal from top left to bottom right; the other branch
        // mirrors the two triangles in x.
        if (q == 1 || q == 3) {
            const int upper[] = {midx, midy, minx, miny, midx, miny, midx, midy};
            const int lower[] = {midx, midy, maxx, maxy, midx, maxy, midx, midy};
            fillpoly(4, upper);
            fillpoly(4, lower);
        } else if (q == 2 || q == 4) {
            const int upper[] = {midx, midy, maxx, miny, midx, miny, midx, midy};
            const int lower[] = {midx, midy, minx, maxy, midx, maxy, midx, midy};
            fillpoly(4, upper);
            fillpoly(4, lower);
        }
        return;
    }

    const int16 ox1 = ax, ox2 = bx;
    const int16 d = ax < bx ? step : w(-step);
    // ax + bx stays constant, so every line passes through the midpoint.
    while (dist(ax, bx) > step) {
        line(ax, ay, bx, by);
        ax = w(ax + d);
        bx = w(bx - d);
        poll();
    }
    // ax and bx stand one step past the last line drawn, so d is taken back. From 0 and 10 with
    // step 3, lines join 0 to 10 and 3 to 7, and the edges run 0 to 3 and 10 to 7.
    line(w(ax - d), ay, ox1, ay);
    line(w(bx + d), by, ox2, by);
}

void bows3(int x1, int y1, int x2, int y2) {
    const int16 ay = w(y1), by = w(y2);
    if (ay == by) return;
    const int16 n = w(dist(ay, by) / w(step + 1));
    if (ay < by) {
        for (int16 s = 0; s <= n; s = w(s + step)) {
            line(x1, w(ay + s), x2, w(by - s));
            poll();
        }
    } else {
        // The bound itself is left out in this direction: a distance of 100 with step 4 gives n =
        // 20, so five lines here but six above.
        for (int16 s = 0; s < n; s = w(s + step)) {
            line(x1, w(ay - s), x2, w(by + s));
            poll();
        }
    }
}

void bows4(int x1, int y1, int x2, int y2) {
    int16 a = w(y1), b = w(y2);
    const int16 d = a < b ? 1 : -1;
    // The gap narrows by 2 a turn, so stopping at 1 or less keeps a and b from crossing: 5, 3, 1
    // makes two turns. Equal y values draw nothing.
    while (dist(a, b) > 1) {
        line(x1, a, x2, b);
        line(x1, b, x2, a);
        a = w(a + d);
        b = w(b - d);
        poll();
    }
}

}  // namespace belvo
