// The program's icon, drawn at any size: a few bold figures in the VGA's
// bright colours on its blue, laid out on a 16 x 16 grid so that they stay
// crisp and legible at 16, 32 and 48 pixels. The window sets it, and the
// build writes it out for the desktop at every size.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::present {

// size x size pixels, rows top down, each 0xAARRGGBB (not premultiplied);
// transparent outside the rounded square. Empty when size < 1.
std::vector<std::uint32_t> draw_icon(int size);

}  // namespace platform::present
