#include "control/belvo.hpp"

namespace belvo {

void streaks1(int x1, int y1, int x2, int y2) {
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
}

void streaks2(int x1, int y1, int x2) {
    (void)x1;
    (void)y1;
    (void)x2;
}

void streaks3(int x1, int y1, int y2) {
    (void)x1;
    (void)y1;
    (void)y2;
}

}  // namespace belvo
