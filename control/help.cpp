#include "control/belvo.hpp"

namespace belvo {

void helpwindow() {
}

}  // namespace belvo
