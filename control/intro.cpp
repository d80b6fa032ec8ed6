#include "control/belvo.hpp"

namespace belvo {

void intro() {
}

}  // namespace belvo
