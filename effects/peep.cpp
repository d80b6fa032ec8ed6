// The chirp for a key without a command: as long as 4999 speaker calls take.
#include "control/belvo.hpp"

namespace belvo {

void peep() {
    for (int i = 1; i < 5000; i++) sound(4000);
    nosound();
}

}  // namespace belvo
