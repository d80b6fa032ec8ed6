#include "control/belvo.hpp"

namespace belvo {

void screenoff() {
}

void screenon() {
}

}  // namespace belvo
