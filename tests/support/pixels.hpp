// Reading the software VGA back in tests.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/machine.hpp"

namespace pixels {

constexpr int W = platform::Framebuffer::width;
constexpr int H = platform::Framebuffer::height;

// The colour number at a screen position.
inline std::uint8_t px(int x, int y) {
    return platform::vga().screen.at(x, y);
}

struct Box {
    int left = W, top = H, right = -1, bottom = -1;
    int count = 0;
};

// Bounds and number of the pixels that are not colour 0.
inline Box ink() {
    Box b;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (px(x, y)) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

}  // namespace pixels
