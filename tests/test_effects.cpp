// Window wipes and palette effects, in-process on the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/machine.hpp"
#include "tests/support/harness.hpp"

namespace {

using harness::only;
using Lines = std::vector<std::string>;

// The main loop's start rectangle, one pixel outside the viewport on the
// left and top, two on the right and bottom.
constexpr int kL = -1, kT = -1, kR = 480, kB = 479;

struct WipeCase {
    int wipe;
    const char* moves;  // which edges move inwards: Left Top Right Bottom
    int iterations;
};
// Looked up by wipe number elsewhere, so entry n must stay at place n. The counts follow from the
// start rectangle: the bottom edge alone goes from 479 to -1 in 481 outlines, the right edge from
// 480 in 482, and two facing edges meet after 241.
const WipeCase kWipes[] = {
    {0, "...B", 481},  {1, "..R.", 482},  {2, "..RB", 481},  {3, ".T..", 481},  {4, ".T.B", 241},
    {5, ".TR.", 481},  {6, ".TRB", 241},  {7, "L...", 482},  {8, "L..B", 481},  {9, "L.R.", 241},
    {10, "L.RB", 241}, {11, "LT..", 481}, {12, "LT.B", 241}, {13, "LTR.", 241}, {14, "LTRB", 241},
};

Lines expected_rectangles(const WipeCase& c) {
    Lines out;
    int l = kL, t = kT, r = kR, b = kB;
    // Both comparisons include equality, so an outline whose opposite edges coincide is still
    // drawn; the loop stops once they have crossed.
    while (t <= b && l <= r) {
        out.push_back("rectangle " + std::to_string(l) + " " + std::to_string(t) + " " +
                      std::to_string(r) + " " + std::to_string(b));
        if (c.moves[0] == 'L') ++l;
        if (c.moves[1] == 'T') ++t;
        if (c.moves[2] == 'R') --r;
        if (c.moves[3] == 'B') --b;
    }
    return out;
}

// Paints the whole screen, frame and panel included, in one colour.
void paint_screen(std::uint8_t color) {
    // Writes the pixel store directly, so neither the viewport nor the current write mode has a
    // say in it.
    platform::vga().screen.pixels.fill(color);
}

// Counts screen pixels that are not what a wiped main window should show:
// colour 0 inside screen (1,1)-(479,478), the old colour everywhere else.
int wrong_pixels(std::uint8_t outside) {
    const auto& fb = platform::vga().screen;
    int wrong = 0;
    for (int y = 0; y < platform::Framebuffer::height; ++y)
        for (int x = 0; x < platform::Framebuffer::width; ++x) {
            // Viewport x 0 to 478 is screen x 1 to 479, and y 0 to 477 is screen y 1 to 478. The
            // outermost outlines lie beyond that and must be clipped, or they would erase the
            // frame.
            const bool inside = x >= 1 && x <= 479 && y >= 1 && y <= 478;
            if (fb.at(x, y) != (inside ? 0 : outside)) ++wrong;
        }
    return wrong;
}

TEST(ClearWindow, EachWipeSweepsTheWholeWindow) {
    for (const auto& c : kWipes) {
        SCOPED_TRACE("wipe " + std::to_string(c.wipe));
        harness::Session s;
        paint_screen(9);
        belvo::writemode = 1;
        belvo::clearflag = 1;
        // Throws away the lines from the session's start, so the next take_trace holds the wipe
        // alone.
        s.take_trace();

        // The colour is predicted by drawing it here, then seeding again so that clearwindow draws
        // the same number. This works because a wipe number in range costs no draw of its own.
        dos::srand(5);
        const int color = dos::rand() % 14 + 1;
        dos::srand(5);
        EXPECT_EQ(belvo::clearwindow(kL, kT, kR, kB, c.wipe, 0), c.wipe);
        const Lines trace = s.take_trace();

        const Lines rects = only(trace, {"rectangle"});
        EXPECT_EQ(static_cast<int>(rects.size()), c.iterations);
        EXPECT_EQ(rects, expected_rectangles(c));
        // One poll before every outline.
        EXPECT_EQ(only(trace, {"kbhit"}), Lines(rects.size(), "kbhit 0"));
        // Copy mode and the erase colour first; a fresh colour and the user's
        // write mode last.
        const Lines modes = only(trace, {"setwritemode", "setcolor"});
        // The last line is the write mode set to 1 above, and no other mode change may come
        // between the erase colour and the end of the sweep.
        EXPECT_EQ(modes, (Lines{"setwritemode 0", "setcolor 0", "setcolor " + std::to_string(color),
                                "setwritemode 1"}));
        EXPECT_EQ(belvo::clearflag, 0);
        EXPECT_EQ(wrong_pixels(9), 0);
        EXPECT_EQ(bgi::getcolor(), color);
    }
}

TEST(ClearWindow, WipeFourteenEndsInTheMiddle) {
    harness::Session s;
    belvo::clearwindow(kL, kT, kR, kB, 14, 0);
    const Lines rects = only(s.take_trace(), {"rectangle"});
    ASSERT_EQ(rects.size(), 241u);
    // After 240 steps the edges stand at -1 + 240 = 239, 479 - 240 = 239 and 480 - 240 = 240. One
    // more step would put the top at 240 and the bottom at 238, so this is the last outline.
    EXPECT_EQ(rects.back(), "rectangle 239 239 240 239");
}

TEST(ClearWindow, WipeFifteenClearsAtOnce) {
    harness::Session s;
    paint_screen(4);
    belvo::clearflag = 1;
    s.take_trace();
    EXPECT_EQ(belvo::clearwindow(kL, kT, kR, kB, 15, 0), 15);
    const Lines trace = s.take_trace();
    EXPECT_TRUE(only(trace, {"rectangle", "kbhit"}).empty());
    EXPECT_EQ(only(trace, {"clearviewport"}).size(), 1u);
    const Lines modes = only(trace, {"setwritemode", "setcolor"});
    // Stops the test on a wrong count, so that back() below is not called on an empty list.
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes.back(), "setwritemode 0");
    EXPECT_EQ(belvo::clearflag, 0);
    EXPECT_EQ(wrong_pixels(4), 0);
}

// Out-of-range wipe numbers take rand() % 16; the colour is the next
// rand() % 14 + 1. Calls are tried at later points of one random sequence
// until every wipe has come up.
TEST(ClearWindow, OutOfRangeWipesPickByRemainder) {
    const int requests[] = {-1, 16, 17, 1000, -32768, 65536 + 16};
    // Goes to a given point of the one random sequence, by seeding and discarding. Calling it
    // twice with the same skip lets the test look ahead at the draws and then hand the same ones
    // to clearwindow.
    auto from = [](int skip) {
        dos::srand(3);
        for (int i = 0; i < skip; ++i) dos::rand();
    };
    std::array<bool, 16> seen{};
    harness::Session s;
    for (int skip = 0; skip < 200; ++skip) {
        const int request = requests[static_cast<std::size_t>(skip) % std::size(requests)];
        from(skip);
        // The order matters: the wipe takes the first number and the colour the second. Swapped,
        // both predictions would be off.
        const int wipe = dos::rand() % 16;
        const int color = dos::rand() % 14 + 1;
        from(skip);
        s.take_trace();
        ASSERT_EQ(belvo::clearwindow(kL, kT, kR, kB, request, 0), wipe) << "skip " << skip;
        const std::size_t rects = only(s.take_trace(), {"rectangle"}).size();
        // Wipe 15 has no entry in the table, which ends at 14, so it is handled before the lookup;
        // it draws no outlines.
        ASSERT_EQ(static_cast<int>(rects), wipe == 15 ? 0 : kWipes[wipe].iterations);
        ASSERT_EQ(bgi::getcolor(), color);
        seen[static_cast<std::size_t>(wipe)] = true;
    }
    // Guards the loop itself: without it, a sequence that missed a wipe would leave that wipe
    // untested unnoticed.
    for (int w = 0; w < 16; ++w) EXPECT_TRUE(seen[static_cast<std::size_t>(w)]) << w;
}

TEST(ClearWindow, EmptyRectangleStillFinishes) {
    harness::Session s;
    belvo::clearflag = 1;
    belvo::writemode = 1;
    s.take_trace();
    // Here the right edge, 9, is already left of the left edge, 10; in the next call the bottom is
    // above the top. No outline is drawn, but the steps before and after the sweep still run.
    EXPECT_EQ(belvo::clearwindow(10, 10, 9, 20, 14, 0), 14);
    EXPECT_EQ(belvo::clearwindow(10, 10, 20, 9, 0, 0), 0);
    const Lines trace = s.take_trace();
    EXPECT_TRUE(only(trace, {"rectangle"}).empty());
    // One pair for each call: copy mode at the start, the user's mode 1 at the end.
    EXPECT_EQ(only(trace, {"setwritemode"}),
              (Lines{"setwritemode 0", "setwritemode 1", "setwritemode 0", "setwritemode 1"}));
    EXPECT_EQ(belvo::clearflag, 0);
}

// C and W typed during a wipe: the wipe goes on in copy mode, then takes up
// the new write mode; the clear request it set is used up.
TEST(ClearWindow, KeysDuringTheWipe) {
    harness::Config config;
    config.keys = "C W";
    harness::Session s(config);
    s.take_trace();
    belvo::clearwindow(kL, kT, kR, kB, 4, 0);
    const Lines trace = s.take_trace();
    EXPECT_EQ(only(trace, {"rectangle"}).size(), 241u);
    const Lines modes = only(trace, {"setwritemode"});
    // W changes the mode variable in the middle of the sweep, yet no third line appears: the new
    // mode reaches the drawing library only when the wipe is over.
    EXPECT_EQ(modes, (Lines{"setwritemode 0", "setwritemode 1"}));
    EXPECT_EQ(belvo::writemode, 1);
    EXPECT_EQ(belvo::clearflag, 0);
}

// --- Palette effects -------------------------------------------------------

using Codes = std::array<int, 16>;

Codes palette() {
    bgi::palettetype p;
    bgi::getpalette(&p);
    Codes c{};
    // Reads back what the drawing library holds, so the tests see the palette in force and not a
    // copy kept by the program.
    for (int i = 0; i < 16; ++i) c[static_cast<std::size_t>(i)] = p.colors[i];
    return c;
}

void set_palette(const Codes& c) {
    bgi::palettetype p;
    // Sets all sixteen entries in one call. The codes must fit a signed char; those used here go
    // up to 63.
    p.size = 16;
    for (int i = 0; i < 16; ++i)
        p.colors[i] = static_cast<signed char>(c[static_cast<std::size_t>(i)]);
    bgi::setallpalette(&p);
}

// No code occurs twice, so an entry that lands in the wrong place cannot pass for the right one.
const Codes kDistinct = {40, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

TEST(ShiftPal, RotatesOnePlace) {
    harness::Session s;
    set_palette(kDistinct);
    // A positive shift moves each entry one place up and brings the last round to the front; the
    // shift by -1 below must undo it exactly.
    belvo::shiftpal(1);
    const Codes up = palette();
    EXPECT_EQ(up[0], kDistinct[15]);
    for (int k = 1; k < 16; ++k) EXPECT_EQ(up[k], kDistinct[k - 1]) << k;
    belvo::shiftpal(-1);
    EXPECT_EQ(palette(), kDistinct);
    belvo::shiftpal(-1);
    const Codes down = palette();
    EXPECT_EQ(down[15], kDistinct[0]);
    for (int k = 0; k < 15; ++k) EXPECT_EQ(down[k], kDistinct[k + 1]) << k;
}

TEST(ShiftPal, SixteenStepsAndLargeShiftsComeRound) {
    harness::Session s;
    set_palette(kDistinct);
    for (int dir : {1, -1}) {
        for (int i = 0; i < 16; ++i) belvo::shiftpal(dir);
        EXPECT_EQ(palette(), kDistinct) << dir;
    }
    // Larger shifts are that many single steps.
    for (int shift : {16, -16, 32, 0, -32768}) {
        // Each of these is a multiple of 16, -32768 being -2048 times 16, so the palette must come
        // back unchanged.
        belvo::shiftpal(shift);
        EXPECT_EQ(palette(), kDistinct) << shift;
    }
    belvo::shiftpal(17);
    Codes one = kDistinct;
    // Rotating through reverse iterators turns the array to the right: the last code comes to the
    // front, the one step left over from 17 = 16 + 1.
    std::rotate(one.rbegin(), one.rbegin() + 1, one.rend());
    EXPECT_EQ(palette(), one);
    // -33 is two full rounds down and one step more, which takes back the step that 17 left.
    belvo::shiftpal(-33);
    EXPECT_EQ(palette(), kDistinct);
    s.take_trace();
    belvo::shiftpal(0);
    EXPECT_EQ(only(s.take_trace(), {"setallpalette"}).size(), 1u);  // set again even so
}

TEST(RandomPalette, EveryEntryFromTheRemainder) {
    harness::Session s;
    dos::srand(9);
    std::string expected = "setallpalette";
    // Sixteen draws in entry order, each 0 to 14. The seed is then set again so that randompalette
    // meets the same numbers.
    for (int i = 0; i < 16; ++i) expected += " " + std::to_string(dos::rand() % 15);
    dos::srand(9);
    s.take_trace();
    belvo::randompalette();
    EXPECT_EQ(only(s.take_trace(), {"setallpalette"}), Lines{expected});
}

TEST(TwoColor, TwoDifferentCodesEvenAndOdd) {
    harness::Session s;
    // About one pair of draws in fifteen comes out equal, so 300 seeds can be expected to reach
    // the redraw a number of times.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        dos::srand(seed);
        belvo::twocolor();
        const Codes c = palette();
        ASSERT_NE(c[0], c[1]) << seed;
        ASSERT_GE(c[0], 0);
        ASSERT_LE(c[0], 14);
        ASSERT_GE(c[1], 0);
        ASSERT_LE(c[1], 14);
        for (int k = 2; k < 16; ++k) ASSERT_EQ(c[k], c[k % 2]) << seed;
    }
}

// Only the second code is drawn again when the two come out equal.
TEST(TwoColor, RedrawsOnlyTheSecondCode) {
    harness::Session s;
    auto from = [](int skip) {
        dos::srand(1);
        for (int i = 0; i < skip; ++i) dos::rand();
    };
    int skip = 0;
    // Looks for a point where two neighbouring draws agree modulo 15, since elsewhere the redraw
    // would not happen and the test would prove nothing. The bound keeps a faulty generator from
    // searching for ever.
    for (; skip < 10000; ++skip) {
        from(skip);
        const int a = dos::rand() % 15;
        if (dos::rand() % 15 == a) break;
    }
    ASSERT_LT(skip, 10000);
    from(skip);
    const int a = dos::rand() % 15;
    // Skips the second draw, known to equal a. The next one is the first redraw; had both codes
    // been drawn again, it would have become the first code instead.
    dos::rand();
    int b = dos::rand() % 15;
    while (b == a) b = dos::rand() % 15;
    from(skip);
    belvo::twocolor();
    const Codes c = palette();
    EXPECT_EQ(c[0], a);
    EXPECT_EQ(c[1], b);
}

TEST(Bichrome, StoresTheLowByte) {
    harness::Session s;
    // 0x100 + 12 is 268, whose low byte is 12. Even entries take the first argument and odd ones
    // the second.
    belvo::bichrome(0x100 + 12, 3);
    const Codes c = palette();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(c[k], k % 2 ? 3 : 12) << k;
}

}  // namespace
