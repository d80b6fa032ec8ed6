// The program's icon: its figures stay crisp and legible at the small
// sizes a panel shows, and the corners are see-through at every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "platform/present/icon.hpp"

using platform::present::draw_icon;

namespace {

TEST(Icon, FiguresStayCrispAtSmallSizes) {
    // Every figure has a core of pixels exactly its colour, opaque: at 16
    // pixels a few of its own, more as the icon grows.
    const std::uint32_t figures[] = {0xFFFFFF55, 0xFF55FFFF, 0xFFFF55FF};
    for (const int size : {16, 22, 24, 32, 48, 64, 256}) {
        const auto px = draw_icon(size);
        ASSERT_EQ(px.size(), static_cast<std::size_t>(size) * size);
        std::map<std::uint32_t, int> count;
        for (const std::uint32_t p : px) ++count[p];
        for (const std::uint32_t f : figures)
            EXPECT_GE(count[f], size * size / 40) << std::hex << f << std::dec << " at " << size;
        EXPECT_GE(count[0xFF0000AA], size * size / 5) << "the blue ground at " << size;
        // The rounded corners let the desktop through.
        for (const std::size_t corner :
             {std::size_t{0}, std::size_t(size - 1), std::size_t(size) * (size - 1), px.size() - 1})
            EXPECT_LT(px[corner] >> 24, 16u) << "corner at " << size;
    }
    EXPECT_TRUE(draw_icon(0).empty());
}

}  // namespace
