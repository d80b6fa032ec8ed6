#include "control/belvo.hpp"

namespace belvo {

void keyhit() {
    getch();
}

}  // namespace belvo
