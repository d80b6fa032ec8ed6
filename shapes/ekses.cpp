// An X of four filled spikes from the midpoint to the corners of the
// rectangle of the endpoints.
#include "shapes/word.hpp"

namespace belvo {

using word::hi;
using word::lo;
using word::mid;
using word::w;

namespace {

// horizontal: the spike bases lie on the top and bottom edges, a quarter
// of the width long; otherwise on the left and right edges, a quarter of
// the height.
void ekses(int x1, int y1, int x2, int y2, bool horizontal) {
    const int16 minx = lo(x1, x2), miny = lo(y1, y2);
    const int16 maxx = hi(x1, x2), maxy = hi(y1, y2);
    const int16 midx = mid(x1, x2), midy = mid(y1, y2);
    const int16 width = w(maxx - minx), height = w(maxy - miny);
    if (width < 5) return;
    if (height < 5) return;
    const int16 base = w((horizontal ? width : height) >> 2);
    newfill(step);
    if (horizontal) {
        const int spikes[4][8] = {
            {midx, midy, minx, miny, w(minx + base), miny, midx, midy},
            {midx, midy, maxx, miny, w(maxx - base), miny, midx, midy},
            {midx, midy, maxx, maxy, w(maxx - base), maxy, midx, midy},
            {midx, midy, minx, maxy, w(minx + base), maxy, midx, midy},
        };
        for (const auto& spike : spikes) fillpoly(4, spike);
    } else {
        const int spikes[4][8] = {
            {midx, midy, minx, miny, minx, w(miny + base), midx, midy},
            {midx, midy, maxx, miny, maxx, w(miny + base), midx, midy},
            {midx, midy, maxx, maxy, maxx, w(maxy - base), midx, midy},
            {midx, midy, minx, maxy, minx, w(maxy - base), midx, midy},
        };
        for (const auto& spike : spikes) fillpoly(4, spike);
    }
}

}  // namespace

void ekses1(int x1, int y1, int x2, int y2) {
    ekses(x1, y1, x2, y2, true);
}

void ekses2(int x1, int y1, int x2, int y2) {
    ekses(x1, y1, x2, y2, false);
}

}  // namespace belvo
