// Two crossing fans from the segment along y1 to (x1, y2) and (x2, y2).
#include "shapes/word.hpp"

namespace belvo {

using word::w;

void vee1(int x1, int y1, int x2, int y2) {
    const int16 s = w(step + 1);
    const int16 bx = w(x2);
    line(x1, y1, x2, y1);
    int16 x = w(x1);
    while (x <= bx) {
        line(x, y1, x2, y2);
        line(x, y1, x1, y2);
        x = w(x + s);
        poll();
    }
    // Walks back from where the first loop stopped: for x1 <= x2 this
    // repeats the pair beyond x2 (and x2 itself when the span is a
    // multiple of s); for x1 > x2 it is the whole fan.
    while (x >= bx) {
        line(x, y1, x2, y2);
        line(x, y1, x1, y2);
        x = w(x - s);
        poll();
    }
}

}  // namespace belvo
