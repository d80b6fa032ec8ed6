/*
 * Defines a global Vga and turns sixteen palette entries, masked to six bits, into RGB.
 */
#include "platform/vga.hpp"

namespace platform {

Vga::Vga() = default;

Vga detail::machine;

std::array<std::uint32_t, 16> palette_rgb(const Vga& v) {
    std::array<std::uint32_t, 16> lut{};
    for (int i = 0; i < 16; ++i) lut[i] = ega_to_rgb(v.palette[i] & 63);
    return lut;
}

}  // namespace platform
