// Display blanking through the video BIOS's refresh control, so that the
// user sees only finished screens.
#include "control/belvo.hpp"

namespace belvo {

namespace {

void refresh(unsigned char off) {
    REGS regs{};
    regs.h.ah = 0x12;
    regs.h.al = off;
    regs.h.bl = 0x36;
    int86(0x10, &regs, &regs);
}

}  // namespace

void screenoff() {
    refresh(0x01);
}

void screenon() {
    refresh(0x00);
}

}  // namespace belvo
