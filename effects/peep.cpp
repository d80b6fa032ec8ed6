#include "control/belvo.hpp"

namespace belvo {

void peep() {
}

}  // namespace belvo
