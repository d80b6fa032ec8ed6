// Key T: a palette of two different random codes.
#include "control/belvo.hpp"

namespace belvo {

void twocolor() {
    if (maxcolor < 2) return;  // no two different codes to find
    const int a = rand() % maxcolor;
    int b;
    do {
        b = rand() % maxcolor;
    } while (b == a);
    bichrome(a, b);
}

}  // namespace belvo
