/*
 * Answers a few video calls of interrupt 10h from the registers passed in. The display code comes
 * from the backend; the border colour and display state are stored in the shared Vga. Other
 * interrupts and functions change nothing and hand the registers back as they came.
 */
#include "platform/dos/bios.hpp"

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/trace.hpp"

namespace dos {

int int86(int intno, REGS* inregs, REGS* outregs) {
    if (!inregs || !outregs) return 0;
    // The caller may pass the same record for both.
    const REGS in = *inregs;
    // Registers a call does not set keep their input values.
    REGS out = in;
    if (intno == 0x10) {
        if (in.h.ah == 0x1A && in.h.al == 0x00) {
            // Read display combination code: AL = 1Ah says the call exists.
            const int code = platform::backend().display_code();
            // AH still holds 1Ah, so the call returns 1A1Ah.
            out.h.al = 0x1A;
            out.h.bl = static_cast<std::uint8_t>(code);
            out.h.bh = 0;
        } else if (in.x.ax == 0x1001) {
            platform::vga().border = in.h.bh;
            if (platform::trace::on()) platform::trace::emitf("overscan %d", in.h.bh);
        } else if (in.h.ah == 0x12 && in.h.bl == 0x36 && (in.h.al == 0x00 || in.h.al == 0x01)) {
            const bool off = in.h.al == 0x01;
            platform::vga().display_on = !off;
            // Runs on each request to turn the display on, even if it was on already.
            if (!off) platform::display_turned_on();
            if (platform::trace::on()) platform::trace::emit(off ? "screenoff" : "screenon");
            out.h.al = 0x12;
        }
    }
    *outregs = out;
    return out.x.ax;
}

}  // namespace dos
