// A circle of radius step dragged along a straight path, drawn every 1 to
// 3 pixels.
#include "shapes/word.hpp"

namespace belvo {

using word::dist;
using word::w;

// Both coordinates move by d per circle, so the path is a 45-degree diagonal that stops once
// either axis has less than d left. From (0, 0) to (10, 5) with step 4, d is 4 % 3 + 1 = 2:
// circles at (0, 0) and (2, 2), then the closing one at (4, 4).
void streaks1(int x1, int y1, int x2, int y2) {
    const int16 d = w(step % 3 + 1);
    const int16 bx = w(x2), by = w(y2);
    int16 x = w(x1), y = w(y1);
    const int16 dx = x < bx ? d : w(-d);
    const int16 dy = y < by ? d : w(-d);
    while (dist(x, bx) >= d && dist(y, by) >= d) {
        circle(x, y, step);
        x = w(x + dx);
        y = w(y + dy);
        poll();
    }
    circle(x, y, step);
}

void streaks2(int x1, int y1, int x2) {
    const int16 d = w(step % 3 + 1);
    const int16 ax = w(x1), bx = w(x2);
    // A span of 9 draws nothing. In longer ones x2 gets a circle only when the span is a multiple
    // of d.
    if (dist(ax, bx) < 10) return;
    if (ax < bx) {
        for (int16 x = ax; x <= bx; x = w(x + d)) {
            circle(x, y1, step);
            poll();
        }
    } else {
        for (int16 x = ax; x >= bx; x = w(x - d)) {
            circle(x, y1, step);
            poll();
        }
    }
}

void streaks3(int x1, int y1, int y2) {
    const int16 d = w(step % 3 + 1);
    const int16 ay = w(y1), by = w(y2);
    if (dist(ay, by) < 10) return;
    if (ay < by) {
        for (int16 y = ay; y <= by; y = w(y + d)) {
            circle(x1, y, step);
            poll();
        }
    } else {
        for (int16 y = ay; y >= by; y = w(y - d)) {
            circle(x1, y, step);
            poll();
        }
    }
}

}  // namespace belvo
