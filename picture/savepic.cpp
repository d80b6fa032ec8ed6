#include "control/belvo.hpp"

namespace belvo {

int savepic(int minx, int miny, int maxx, int maxy, const char* filename) {
    (void)minx;
    (void)miny;
    (void)maxx;
    (void)maxy;
    (void)filename;
    return 1;
}

}  // namespace belvo
