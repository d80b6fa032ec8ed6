#include "control/belvo.hpp"

namespace belvo {

void shiftpal(int shift) {
    (void)shift;
}

}  // namespace belvo
