// Filled bar and four-pane bar.
#include "shapes/word.hpp"

namespace belvo {

using word::hi;
using word::lo;
using word::w;

void bar1(int x1, int y1, int x2, int y2) {
    newfill(step);
    bar(lo(x1, x2), lo(y1, y2), hi(x1, x2), hi(y1, y2));
}

void bar2(int x1, int y1, int x2, int y2) {
    const int16 minx = lo(x1, x2), miny = lo(y1, y2);
    const int16 maxx = hi(x1, x2), maxy = hi(y1, y2);
    // Divided, not shifted: rounds toward zero.
    const int16 midx = w(w(minx + maxx) / 2);
    const int16 midy = w(w(miny + maxy) / 2);
    rectangle(minx, miny, midx, midy);
    rectangle(midx, miny, maxx, midy);
    rectangle(minx, midy, midx, maxy);
    rectangle(midx, midy, maxx, maxy);
}

}  // namespace belvo
