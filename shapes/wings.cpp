// Lines fanned from the window centre to the border of the rectangle of
// the endpoints.
#include "shapes/word.hpp"

namespace belvo {

using word::hi;
using word::lo;
using word::w;

void wings1(int x1, int y1, int x2, int y2) {
    const int16 s = w(step + 1);
    const int16 ymax = hi(y1, y2), xmax = hi(x1, x2);
    for (int16 y = lo(y1, y2); y <= ymax; y = w(y + s)) {
        line(xc, yc, x1, y);
        line(xc, yc, x2, y);
        poll();
    }
    for (int16 x = lo(x1, x2); x <= xmax; x = w(x + s)) {
        line(xc, yc, x, y1);
        line(xc, yc, x, y2);
        poll();
    }
    rectangle(x1, y1, x2, y2);
}

}  // namespace belvo
