// One filled triangle from the window centre.
#include "shapes/word.hpp"

namespace belvo {

void poly1(int x1, int y1, int x2, int y2) {
    newfill(step);
    const int points[] = {xc, yc, x1, y1, x2, y2, xc, yc};
    fillpoly(4, points);
}

}  // namespace belvo
