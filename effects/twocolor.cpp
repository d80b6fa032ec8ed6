#include "control/belvo.hpp"

namespace belvo {

void twocolor() {
}

}  // namespace belvo
