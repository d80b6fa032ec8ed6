/*
 * Gives the display state its static storage, `detail::machine`.
 */
#include "platform/bgi/vga.hpp"

namespace platform {

Vga::Vga() = default;

Vga detail::machine;

}  // namespace platform
