// Even palette entries get one code, odd entries the other.
#include "control/belvo.hpp"

namespace belvo {

void bichrome(int color1, int color2) {
    palettetype pal;
    getpalette(&pal);
    const int n = pal.size <= MAXCOLORS + 1 ? pal.size : MAXCOLORS + 1;
    for (int i = 0; i < n; i += 2) {
        pal.colors[i] = static_cast<signed char>(color1);
        if (i + 1 < n) pal.colors[i + 1] = static_cast<signed char>(color2);
    }
    setallpalette(&pal);
}

}  // namespace belvo
