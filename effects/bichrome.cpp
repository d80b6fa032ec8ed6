#include "control/belvo.hpp"

namespace belvo {

void bichrome(int color1, int color2) {
    (void)color1;
    (void)color2;
}

}  // namespace belvo
