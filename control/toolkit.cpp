#include "control/belvo.hpp"

namespace belvo {

void newfill(int type) {
    (void)type;
}

void poll() {
    if (kbhit()) keyhit();
}

}  // namespace belvo
