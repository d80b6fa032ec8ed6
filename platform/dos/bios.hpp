// The video BIOS (software interrupt 10h) of a VGA, as far as the program
// uses it: the display combination code (AH = 1Ah), the overscan register
// (AX = 1001h) and video refresh control (AH = 12h, BL = 36h).
#pragma once

#include <cstdint>

namespace dos {

struct WORDREGS {
    std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    WORDREGS x;
    BYTEREGS h;
};

// Issues software interrupt intno with the registers in inregs; the
// registers on return go to outregs. Returns AX on return.
int int86(int intno, REGS* inregs, REGS* outregs);

}  // namespace dos
