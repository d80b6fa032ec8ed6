/*
 * Picks a window size from the desktop's usable area, in integer arithmetic that rounds down.
 */
#include "platform/present/window_size.hpp"

#include <algorithm>

#include "platform/bgi/vga.hpp"

namespace platform::present {

Size default_window_size(int w, int h) {
    constexpr int kW = Framebuffer::width, kH = Framebuffer::height;
    if (w < 1 || h < 1) return {kW, kH};
    const int multiple = std::min(w / kW, h / kH);
    // For 1366 x 728 the multiple is 1, but 1440 < 1456, so 218 steps give 872 x 654.
    if (multiple >= 1 && 3 * multiple * kH >= 2 * h) return {kW * multiple, kH * multiple};
    // 4:3 in steps of 4 x 3, inside 90 % of each side.
    const int steps = std::min(w * 9 / 10 / 4, h * 9 / 10 / 3);
    return {std::max(kW / 4, steps * 4), std::max(kH / 4, steps * 3)};
}

}  // namespace platform::present
