#include "control/belvo.hpp"

namespace belvo {

int clearwindow(int minx, int miny, int maxx, int maxy, int wipe, int color) {
    (void)minx;
    (void)miny;
    (void)maxx;
    (void)maxy;
    (void)wipe;
    (void)color;
    clearflag = 0; return 15;
}

}  // namespace belvo
