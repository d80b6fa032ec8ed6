#include "control/belvo.hpp"

namespace belvo {

void tile(int left, int top, int right, int bottom, int n, int op) {
    (void)left;
    (void)top;
    (void)right;
    (void)bottom;
    (void)n;
    (void)op;
}

}  // namespace belvo
