#include "control/belvo.hpp"

namespace belvo {

void beepme(int frequency, int duration) {
    (void)frequency;
    (void)duration;
}

}  // namespace belvo
