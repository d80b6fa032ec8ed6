// The host's text over the picture (the info overlay, notices, the shell's
// message): whatever the lines and however small the output, nothing is
// drawn outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/overlay.hpp"

using namespace platform::present;
using platform::kWholeScreen;
using platform::Rect;

namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// What the window draws: the overlay with a notice under it, a notice
// alone, a failure notice far wider than any window, more lines than fit.
std::vector<std::vector<std::string>> texts() {
    const std::string failure =
        "Screenshot not saved: cannot write /home/someone/Pictures/belvo-20260101-120000.png: "
        "No space left on device (the folder is full; nothing was written and the picture "
        "stays on the screen for another try)";
    std::vector<std::string> many;
    for (int i = 0; i < 70; ++i) many.push_back("line " + std::to_string(i));
    return {
        {"Shape 12 curve1, locked", "Symmetry 4-way", "XOR lines off, paused", "Pace 1x", "",
         "F9  record       F10 this overlay", "F11 fullscreen   F12 screenshot",
         "Ctrl+F11/F12     half/double pace", "Saved belvo-20260101-120000.png"},
        {"Pace 1024x"},
        {failure},
        {"The shell runs in the terminal Belvo was started from.",
         "Type exit there to come back to the patterns."},
        many,
        {""},
    };
}

// An output of w x h with a spare column at each row's end and a spare row
// below, which must stay untouched; the rows themselves are exactly as
// large as the pixels, so any write past them is the sanitizer's.
struct Guarded {
    Guarded(int w, int h) : w(w), h(h), px(static_cast<std::size_t>(w + 1) * (h + 1), kUntouched) {}
    Target target() { return {px.data(), (w + 1) * 4, w, h, kXrgb8888}; }
    bool margins_untouched() const {
        for (int y = 0; y <= h; ++y)
            if (px[static_cast<std::size_t>(y) * (w + 1) + w] != kUntouched) return false;
        for (int x = 0; x < w; ++x)
            if (px[static_cast<std::size_t>(h) * (w + 1) + x] != kUntouched) return false;
        return true;
    }
    int w, h;
    std::vector<std::uint32_t> px;
};

// Every text at both font scales, as a box and as a message.
void draw_all(int w, int h, const std::vector<std::vector<std::string>>& all) {
    Guarded g(w, h);
    for (int scale = 1; scale <= 2; ++scale)
        for (const auto& lines : all) {
            const Rect box = draw_text_box(g.target(), lines, scale);
            ASSERT_TRUE(box.x == 0 && box.y == 0 && box.w <= w && box.h <= h)
                << w << " x " << h << " scale " << scale;
            draw_message(g.target(), lines, scale);
        }
    ASSERT_TRUE(g.margins_untouched()) << w << " x " << h;
}

// Every width at a few heights, every height at a few widths, and a grid
// over the whole range up to 700 x 500.
TEST(Overlay, DrawsInsideOutputsOfEveryWidth) {
    const auto all = texts();
    for (const int h : {1, 9, 150})
        for (int w = 1; w <= 700; ++w) draw_all(w, h, all);
}

TEST(Overlay, DrawsInsideOutputsOfEveryHeight) {
    const auto all = texts();
    for (const int w : {1, 250, 640})
        for (int h = 1; h <= 500; ++h) draw_all(w, h, all);
}

TEST(Overlay, DrawsInsideOutputsOnAGrid) {
    const auto all = texts();
    for (int w = 1; w <= 700; w += 29)
        for (int h = 1; h <= 500; h += 23) draw_all(w, h, all);
}

TEST(Overlay, TextGrowsWithThePicture) {
    const struct {
        int w, h, scale;
    } cases[] = {{1, 1, 1},      {640, 480, 1},   {799, 2000, 1},  {920, 690, 2},
                 {1280, 960, 2}, {1920, 1080, 2}, {2560, 1920, 4}, {3840, 2160, 4}};
    for (const auto& c : cases) EXPECT_EQ(text_scale(c.w, c.h), c.scale) << c.w << " x " << c.h;
}

TEST(Overlay, BoxIsCutToTheOutputAndTextStillShows) {
    Guarded g(120, 40);
    const Rect box = draw_text_box(g.target(), {"Screenshot not saved: a very long reason"}, 1);
    EXPECT_EQ(box, (Rect{0, 0, 120, 20}));
    // The first glyph's ink is there, in the overlay's yellow.
    bool ink = false;
    for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x) ink |= g.px[static_cast<std::size_t>(y) * 121 + x] == 0xFFFF55;
    EXPECT_TRUE(ink);
}

}  // namespace
