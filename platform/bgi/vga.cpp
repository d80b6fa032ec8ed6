#include "platform/bgi/vga.hpp"

namespace platform {

Vga& vga() {
    static Vga v;
    return v;
}

}  // namespace platform
