#include "control/belvo.hpp"

namespace belvo {

void randompalette() {
}

}  // namespace belvo
