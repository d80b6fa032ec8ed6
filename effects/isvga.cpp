// Is a VGA present? The display combination code of the video BIOS.
#include "control/belvo.hpp"

namespace belvo {

int isvga() {
    REGS regs{};
    regs.h.ah = 0x1A;
    regs.h.al = 0x00;
    int86(0x10, &regs, &regs);
    const unsigned char result = regs.h.bl;
    return result == 8 || result == 7 ? 1 : 0;
}

}  // namespace belvo
