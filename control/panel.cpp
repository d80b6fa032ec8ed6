#include "control/belvo.hpp"

namespace belvo {

void drawsidewindow() {
}

void currenttime(int force) {
    (void)force;
}

}  // namespace belvo
