// The screen border colour (the overscan register).
#include "control/belvo.hpp"

namespace belvo {

void overscan(int color) {
    REGS regs{};
    regs.x.ax = 0x1001;
    regs.h.bh = static_cast<unsigned char>(color & 0xFF);
    int86(0x10, &regs, &regs);
}

}  // namespace belvo
