// The generators' shared routines of the main module: the fill pattern
// chosen by step, and the key poll.
#include "control/belvo.hpp"

namespace belvo {

void newfill(int type) {
    const int color = getcolor();
    int pattern;
    switch (static_cast<int16>(type)) {
        case 1:
            pattern = EMPTY_FILL;
            break;
        case 2:
            pattern = LINE_FILL;
            break;
        case 3:
            pattern = HATCH_FILL;
            break;
        case 4:
            pattern = XHATCH_FILL;
            break;
        case 5:
            pattern = INTERLEAVE_FILL;
            break;
        case 6:
            pattern = WIDE_DOT_FILL;
            break;
        case 7:
            pattern = CLOSE_DOT_FILL;
            break;
        default:
            pattern = SOLID_FILL;
            break;
    }
    setfillstyle(pattern, color);
}

void poll() {
    if (kbhit()) keyhit();
}

}  // namespace belvo
