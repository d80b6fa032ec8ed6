// Key M: every palette entry gets a random code.
#include "control/belvo.hpp"

namespace belvo {

void randompalette() {
    palettetype pal;
    getpalette(&pal);
    const int n = pal.size <= MAXCOLORS + 1 ? pal.size : MAXCOLORS + 1;
    if (maxcolor > 0) {
        for (int i = 0; i < n; ++i) pal.colors[i] = static_cast<signed char>(rand() % maxcolor);
    }
    setallpalette(&pal);
}

}  // namespace belvo
