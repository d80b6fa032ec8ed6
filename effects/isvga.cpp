#include "control/belvo.hpp"

namespace belvo {

int isvga() {
    return 1;
}

}  // namespace belvo
