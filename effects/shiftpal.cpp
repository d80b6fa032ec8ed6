// Keys + and -: rotate the palette entries.
#include "control/belvo.hpp"

namespace belvo {

void shiftpal(int shift) {
    palettetype pal;
    getpalette(&pal);
    const int n = pal.size <= MAXCOLORS + 1 ? pal.size : MAXCOLORS + 1;
    if (n > 0) {
        // shift single-place rotations come to one rotation by shift modulo n.
        const int16 s = static_cast<int16>(shift);
        int up = s % n;
        if (up < 0) up += n;
        signed char old[MAXCOLORS + 1];
        for (int k = 0; k < n; ++k) old[k] = pal.colors[k];
        for (int k = 0; k < n; ++k) pal.colors[(k + up) % n] = old[k];
    }
    setallpalette(&pal);
}

}  // namespace belvo
