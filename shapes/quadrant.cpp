#include "control/belvo.hpp"

namespace belvo {

// Direction of the second point from the first (y grows downward):
// 1 right-below, 2 left-below, 3 left-above, 4 right-above, 5 on a shared
// row or column.
int quadrant(int x1, int y1, int x2, int y2) {
    const int16 ax = static_cast<int16>(x1), ay = static_cast<int16>(y1);
    const int16 bx = static_cast<int16>(x2), by = static_cast<int16>(y2);
    if (ax < bx && ay < by) return 1;
    if (ax > bx && ay < by) return 2;
    if (ax > bx && ay > by) return 3;
    if (ax < bx && ay > by) return 4;
    return 5;
}

}  // namespace belvo
