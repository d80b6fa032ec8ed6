// One butterfly wing of pixels from a cubic, at the midpoint of the
// endpoints; the mirror images make up the butterfly.
#include "shapes/word.hpp"

namespace belvo {

using word::mid;
using word::w;

void butterfly1(int x1, int y1, int x2, int y2) {
    const int c = getcolor();
    const int16 xcenter = mid(x1, x2);
    const int16 ycenter = mid(y1, y2);
    const int quad = quadrant(x1, y1, x2, y2);
    const double astart = 0.02, aend = 2.0, astep = step / 40.0;
    const double bstart = -3.4, bend = 2.9, bstep = 0.1;

    // Both parameters are accumulated, not multiplied out: the rounding of
    // the sums fixes the loop counts (63 values of b).
    for (double a = astart; a <= aend; a = astep + a) {
        for (double b = bstart; b <= bend; b = bstep + b) {
            poll();
            const double x = (3.0 * a) * (b - 3.0);
            const double y = (b * a) * (b * b - 3.0);
            switch (quad) {
                case 1:
                    putpixel(w(static_cast<int>(xcenter + x)), w(static_cast<int>(ycenter + y)), c);
                    break;
                case 2:
                    putpixel(w(static_cast<int>(xcenter - x)), w(static_cast<int>(ycenter + y)), c);
                    break;
                case 3:
                    putpixel(w(static_cast<int>(xcenter - x)), w(static_cast<int>(ycenter - y)), c);
                    break;
                case 4:
                    putpixel(w(static_cast<int>(xcenter + x)), w(static_cast<int>(ycenter - y)), c);
                    break;
                default:
                    return;
            }
        }
    }
}

}  // namespace belvo
