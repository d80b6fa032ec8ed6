#include "control/belvo.hpp"

namespace belvo {

void overscan(int color) {
    (void)color;
}

}  // namespace belvo
