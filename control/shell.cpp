#include "control/belvo.hpp"

namespace belvo {

void gotodos() {
}

}  // namespace belvo
