// Two fans of lines converging on the second endpoint, always copied.
#include "shapes/word.hpp"

namespace belvo {

using word::w;

void fans1(int x1, int y1, int x2, int y2) {
    const int16 s = w(step + 1);
    setwritemode(COPY_PUT);
    const int q = quadrant(x1, y1, x2, y2);
    if (q == 5) return;
    const int16 ax = w(x1), ay = w(y1), bx = w(x2), by = w(y2);
    const bool right = q == 1 || q == 4;
    const bool down = q == 1 || q == 2;

    // Points s apart on the horizontal edge through (x1, y1).
    for (int16 x = ax; right ? x <= bx : x >= bx; x = w(right ? x + s : x - s)) {
        line(x, ay, bx, by);
    }
    poll();
    // And on the vertical edge through it.
    for (int16 y = ay; down ? y <= by : y >= by; y = w(down ? y + s : y - s)) {
        line(ax, y, bx, by);
    }
}

}  // namespace belvo
