// A timed tone.
#include "control/belvo.hpp"

namespace belvo {

void beepme(int frequency, int duration) {
    sound(static_cast<unsigned>(frequency));
    delay(static_cast<unsigned>(duration));
    nosound();
}

}  // namespace belvo
