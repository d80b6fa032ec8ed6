#include "control/belvo.hpp"

namespace belvo {

void frame1() {
}

void frame2() {
}

}  // namespace belvo
