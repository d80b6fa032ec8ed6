// The animated wipe of the main window.
#include "control/belvo.hpp"

namespace belvo {

int clearwindow(int minx, int miny, int maxx, int maxy, int wipe, int color) {
    // The bounds are 16-bit values; the loop itself counts in int so that an
    // edge near 32767 cannot wrap round and wipe for ever.
    int left = static_cast<int16>(minx);
    int top = static_cast<int16>(miny);
    int right = static_cast<int16>(maxx);
    int bottom = static_cast<int16>(maxy);
    wipe = static_cast<int16>(wipe);

    setwritemode(COPY_PUT);
    setcolor(color);

    if (wipe > 15 || wipe < 0) wipe = rand() % 16;

    if (wipe == 15) {
        clearviewport();
    } else {
        // The bits of wipe + 1 say which edges move: left, top, right, bottom.
        const int moves = wipe + 1;
        const int dleft = (moves >> 3) & 1;
        const int dtop = (moves >> 2) & 1;
        const int dright = (moves >> 1) & 1;
        const int dbottom = moves & 1;
        while (top <= bottom && left <= right) {
            if (kbhit()) keyhit();
            rectangle(left, top, right, bottom);
            left += dleft;
            top += dtop;
            right -= dright;
            bottom -= dbottom;
        }
    }

    const int span = maxcolor - 1;
    setcolor(span > 0 ? rand() % span + 1 : maxcolor);
    setwritemode(writemode);
    clearflag = 0;
    return wipe;
}

}  // namespace belvo
