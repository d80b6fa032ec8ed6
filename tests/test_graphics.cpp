// Pixel-level checks of the drawing primitives on the software VGA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/core/machine.hpp"
#include "platform/graphics/graphics.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pixels.hpp"

using namespace bgi;

namespace {

using pixels::Box;
using pixels::H;
using pixels::ink;
using pixels::px;
using pixels::W;

// Returns a copy, so the result stays as it was while later drawing changes the live screen.
// Pixels lie row by row: (x, y) is at index y * W + x.
std::vector<std::uint8_t> snapshot() {
    const auto& p = platform::vga().screen.pixels;
    return {p.begin(), p.end()};
}

// Googletest builds a new fixture for each test, and the session is a member initialised before
// the constructor body runs, so graphics are up before the first drawing call and stay up until
// the test ends.
class Gfx : public ::testing::Test {
  protected:
    Gfx() : session_(harness::Config{.graphics = true}) {
        // Whole screen, as a fresh mode leaves it.
        setviewport(0, 0, getmaxx(), getmaxy(), 1);
        // Most tests judge a figure by counting non-zero pixels over the whole screen, so they
        // need to start from a screen that is entirely 0.
        cleardevice();
    }
    harness::Session session_;
};

TEST_F(Gfx, PutAndGetPixelFollowTheViewportAndClip) {
    // Both corners belong to the viewport, which makes it 100 by 100 pixels: local (99, 99) is the
    // last one and lands on screen (199, 149).
    setviewport(100, 50, 199, 149, 1);
    putpixel(0, 0, 3);
    putpixel(99, 99, 4);
    putpixel(100, 0, 5);  // right of the viewport: clipped
    putpixel(-1, 0, 5);   // left of it
    putpixel(0, -1, 5);   // above
    putpixel(0, 100, 5);  // below
    EXPECT_EQ(px(100, 50), 3);
    EXPECT_EQ(px(199, 149), 4);
    // Exactly two pixels means the four clipped calls wrote nowhere at all, not merely that they
    // missed their expected places.
    EXPECT_EQ(ink().count, 2);
    EXPECT_EQ(getpixel(0, 0), 3u);
    // Reading is not clipped to the viewport, only to the screen.
    platform::vga().screen.pixels[50 * W + 99] = 7;
    // Local (-1, 0) is screen (99, 50), one column outside the viewport. The 7 was stored straight
    // into screen memory because putpixel would have clipped it.
    EXPECT_EQ(getpixel(-1, 0), 7u);
    // These three reads fall off the screen itself: x = -101 + 100 = -1, x = 540 + 100 = 640 and y
    // = 431 + 50 = 481. Each must give 0.
    EXPECT_EQ(getpixel(-101, 0), 0u);
    EXPECT_EQ(getpixel(540, 0), 0u);
    EXPECT_EQ(getpixel(0, 431), 0u);
    // Colours are four bits.
    putpixel(1, 1, 0x1F);
    // 0x1F is 31; keeping the low four bits leaves 15.
    EXPECT_EQ(px(101, 51), 15);
    // Clipping off: drawing may leave the viewport but not the screen.
    setviewport(100, 50, 199, 149, 0);
    putpixel(-10, -10, 6);
    // Screen x is -1 here. In a row-by-row buffer an unchecked write would wrap round to the last
    // pixel of the row above.
    putpixel(-101, 0, 6);
    EXPECT_EQ(px(90, 40), 6);
}

// Small figures pixel by pixel, drawn at the screen's top left.
TEST_F(Gfx, SmallFiguresHaveTheirExactPixels) {
    // Each string of art is one screen row from y = 0 down, with '#' for any non-zero pixel. All
    // rows of a picture must have the length of the first, since that length sets how many columns
    // are read back.
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::vector<std::string> art;
    };
    // clang-format off
    const Case cases[] = {
        {"line", [] { line(1, 1, 6, 3); },
         {"........",
          ".##.....",
          "...##...",
          ".....##.",
          "........"}},
        {"circle", [] { circle(4, 4, 3); },
         {".........",
          "...###...",
          "..#...#..",
          ".#.....#.",
          ".#.....#.",
          ".#.....#.",
          "..#...#..",
          "...###...",
          "........."}},
        {"ellipse", [] { ellipse(5, 3, 0, 360, 4, 2); },
         {"...........",
          "...#####...",
          "..#.....#..",
          ".#.......#.",
          "..#.....#..",
          "...#####...",
          "..........."}},
        {"quarter arc", [] { ellipse(5, 3, 0, 90, 4, 2); },
         {"...........",
          ".....###...",
          "........#..",
          ".........#.",
          "...........",
          "...........",
          "..........."}},
        {"triangle", [] {
             // The fourth point repeats the first. Outline and fill both show as '#', so this
             // picture checks the combined shape and not which colour went where.
             const int t[] = {1, 1, 8, 3, 3, 6, 1, 1};
             fillpoly(4, t);
         },
         {"..........",
          ".##.......",
          ".######...",
          "..#######.",
          "..######..",
          "...###....",
          "...#......",
          ".........."}},
        {"thick line", [] {
             // The thick style outlasts this call, which is why the loop sets the normal width
             // again before it draws a case.
             setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
             line(1, 2, 7, 4);
         },
         {".........",
          ".##......",
          ".#####...",
          ".#######.",
          "...#####.",
          "......##.",
          "........."}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Screen, line style and fill style are reset for every case, so that no picture depends
        // on the cases before it.
        cleardevice();
        setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
        setfillstyle(SOLID_FILL, 15);
        c.draw();
        std::vector<std::string> got;
        for (int y = 0; y < static_cast<int>(c.art.size()); ++y) {
            std::string row;
            for (int x = 0; x < static_cast<int>(c.art[0].size()); ++x) row += px(x, y) ? '#' : '.';
            got.push_back(row);
        }
        EXPECT_EQ(got, c.art) << c.what;
        int want = 0;
        for (const std::string& r : c.art)
            want += static_cast<int>(std::count(r.begin(), r.end(), '#'));
        // The comparison above sees only the area of the picture. Counting '#' and matching that
        // to the ink of the whole screen also catches stray pixels further away.
        EXPECT_EQ(ink().count, want) << c.what << ": pixels outside the picture";
    }
}

TEST_F(Gfx, ClippedLinesKeepTheUnclippedPixels) {
    // Lines in every direction across every viewport edge: the clipped line
    // must show exactly the unclipped line's pixels inside the viewport.
    const int vl = 150, vt = 120, vr = 330, vb = 260;
    // A fixed seed repeats the same lines on each run with the same C library, so a failure can be
    // reproduced.
    std::srand(7);
    for (int n = 0; n < 400; ++n) {
        // The end points are relative to the small viewport: x runs from -150 to 489 and y from
        // -120 to 359. Adding vl and vt gives 0..639 and 0..479, so the reference line always fits
        // on the screen and is never clipped itself.
        const int x1 = std::rand() % 640 - 150, y1 = std::rand() % 480 - 120;
        const int x2 = std::rand() % 640 - 150, y2 = std::rand() % 480 - 120;
        setviewport(0, 0, 639, 479, 1);
        cleardevice();
        setcolor(9);
        line(x1 + vl, y1 + vt, x2 + vl, y2 + vt);
        const std::vector<std::uint8_t> full = snapshot();
        // The reference is saved by now and must be wiped while the screen is still to be redrawn;
        // any leftover outside the viewport would look like a clipping error.
        cleardevice();
        setviewport(vl, vt, vr, vb, 1);
        line(x1, y1, x2, y2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= vl && x <= vr && y >= vt && y <= vb;
                const std::uint8_t want = inside ? full[y * W + x] : 0;
                // ASSERT ends the test at the first wrong pixel; EXPECT could report a great many
                // for a single bad line.
                ASSERT_EQ(px(x, y), want) << "line " << x1 << "," << y1 << " " << x2 << "," << y2
                                          << " at " << x << "," << y;
            }
    }
}

TEST_F(Gfx, LinesAreConnectedAndReversible) {
    // The cases cover a single point, both axes, a shallow line in both directions, a steep one,
    // and two lines that move only a pixel or two on their short axis.
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{10, 10, 10, 10}, {10, 10, 60, 10}, {10, 10, 10, 60}, {10, 10, 60, 35},
                 {60, 35, 10, 10}, {10, 60, 35, 10}, {5, 5, 200, 7},   {300, 5, 299, 400}};
    for (const Case& c : cases) {
        cleardevice();
        setcolor(15);
        line(c.x1, c.y1, c.x2, c.y2);
        const Box b = ink();
        EXPECT_EQ(b.left, std::min(c.x1, c.x2));
        EXPECT_EQ(b.right, std::max(c.x1, c.x2));
        EXPECT_EQ(b.top, std::min(c.y1, c.y2));
        EXPECT_EQ(b.bottom, std::max(c.y1, c.y2));
        // A connected line has one pixel for each step along its longer axis, plus the first. From
        // (10, 10) to (60, 35) that is max(50, 25) + 1 = 51.
        EXPECT_EQ(b.count, std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1);
        // Drawn the other way round in XOR mode it vanishes.
        setwritemode(XOR_PUT);
        // 15 XOR 15 is 0, so a pixel vanishes only if both directions hit it. One chosen by just
        // one direction would stay lit and spoil the zero count.
        line(c.x2, c.y2, c.x1, c.y1);
        setwritemode(COPY_PUT);
        EXPECT_EQ(ink().count, 0);
    }
}

TEST_F(Gfx, ThickLinesAreThreePixelsWide) {
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    line(10, 20, 50, 20);
    // Columns 10 to 50 are 41 pixels, each widened by one row above and one below. The exact
    // product also shows that the ends are not lengthened.
    EXPECT_EQ(ink().count, 41 * 3);
    for (int y = 19; y <= 21; ++y) EXPECT_EQ(px(30, y), 15);
    cleardevice();
    line(100, 100, 110, 200);  // steep: widened across x
    for (int y = 100; y <= 200; ++y) {
        int n = 0;
        // The window from 90 to 124 leaves room on both sides of the band, so a row that is too
        // wide is counted in full.
        for (int x = 90; x < 125; ++x) n += px(x, y) != 0;
        EXPECT_EQ(n, 3) << y;
    }
    // XOR twice restores: no pixel is written twice.
    setwritemode(XOR_PUT);
    // The line is still on the screen in colour 15. One XOR hit turns a pixel to 0, while a second
    // would bring it back to 15 and be counted.
    line(100, 100, 110, 200);
    EXPECT_EQ(ink().count, 0);
}

TEST_F(Gfx, RectangleOutlinesInAnyCornerOrder) {
    // The first corner is the lower right one, so the call has to sort the coordinates itself.
    rectangle(30, 40, 10, 20);
    const Box b = ink();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.right, 30);
    EXPECT_EQ(b.bottom, 40);
    // The box is 21 pixels wide and high. The top and bottom rows take 21 each, and the sides add
    // only 19 each because the corners are already counted.
    EXPECT_EQ(b.count, 2 * 21 + 2 * 19);
    EXPECT_EQ(px(20, 30), 0);
    // XOR: each outline pixel is hit once, corners included.
    cleardevice();
    setwritemode(XOR_PUT);
    setcolor(5);
    rectangle(10, 20, 30, 40);
    // 0 XOR 5 is 5. A corner drawn by both a horizontal and a vertical edge would be back at 0.
    EXPECT_EQ(px(10, 20), 5);
    EXPECT_EQ(px(30, 40), 5);
    EXPECT_EQ(ink().count, 2 * 21 + 2 * 19);
    rectangle(10, 20, 30, 40);
    EXPECT_EQ(ink().count, 0);
    // Degenerate rectangles are a line and a point.
    rectangle(50, 50, 60, 50);
    // XOR mode is still on, so a flat rectangle whose top and bottom edges were both drawn would
    // erase itself. Columns 50 to 60 give 11 pixels.
    EXPECT_EQ(ink().count, 11);
    rectangle(70, 70, 70, 70);
    // The count is cumulative: the 11 pixels of the flat rectangle plus this single point.
    EXPECT_EQ(ink().count, 12);
}

TEST_F(Gfx, ThickRectangleIsABandAroundTheOutline) {
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    // The band reaches one pixel to each side of the outline. At the left edge it would cover
    // columns -1 to 1, of which 0 and 1 are visible; at the right edge 638 and 639 remain.
    rectangle(0, 0, 639, 479);  // the title screen's frame: half of it off screen
    EXPECT_EQ(px(0, 0), 15);
    EXPECT_EQ(px(1, 1), 15);
    EXPECT_EQ(px(2, 2), 0);
    EXPECT_EQ(px(638, 240), 15);
    EXPECT_EQ(px(637, 240), 0);
    cleardevice();
    rectangle(10, 10, 20, 20);
    const Box b = ink();
    EXPECT_EQ(b.left, 9);
    EXPECT_EQ(b.right, 21);
    // The band's outer edge runs from 9 to 21, which is 13 pixels, and the hole from 12 to 18,
    // which is 7. That leaves 169 - 49 = 120.
    EXPECT_EQ(b.count, 13 * 13 - 7 * 7);
}

TEST_F(Gfx, WriteModeActsOnLinesAndRectanglesOnly) {
    const int square[] = {200, 200, 220, 200, 220, 220, 200, 220};
    std::vector<unsigned char> ones(imagesize(0, 0, 3, 3));
    // The lambdas that use the image and the polygon capture by reference, so the buffer may be
    // filled after this table is built. The flood fill's border colour 3 does not occur on the
    // screen, so that fill is not stopped by a border.
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool xor_applies;
    } cases[] = {
        {"line", [] { line(10, 10, 100, 10); }, true},
        {"rectangle", [] { rectangle(10, 10, 100, 50); }, true},
        {"putpixel", [] { putpixel(5, 5, 1); }, false},
        {"circle", [] { circle(300, 300, 20); }, false},
        {"ellipse", [] { ellipse(300, 300, 0, 360, 30, 10); }, false},
        {"bar", [] { bar(10, 10, 20, 20); }, false},
        {"fillpoly", [&] { fillpoly(4, square); }, false},
        {"floodfill", [] { floodfill(10, 10, 3); }, false},
        {"outtextxy", [] { outtextxy(400, 400, "AB"); }, false},
        {"putimage", [&] { putimage(50, 50, ones.data(), COPY_PUT); }, false},
    };
    setfillstyle(SOLID_FILL, 1);
    bar(0, 0, 3, 3);
    // The image has to be taken here, while its 4 by 4 block of colour 1 is on the screen; the
    // loop paints over it.
    getimage(0, 0, 3, 3, ones.data());
    for (const Case& c : cases) {
        // 15 everywhere, drawn over in colour 1 with XOR: 14 where XOR acts.
        setwritemode(COPY_PUT);
        // The background is painted in copy mode, before XOR is switched on, so it is 15 whatever
        // the previous case left behind.
        setfillstyle(SOLID_FILL, 15);
        bar(0, 0, 639, 479);
        setfillstyle(SOLID_FILL, 1);
        setcolor(1);
        setwritemode(XOR_PUT);
        c.draw();
        int fourteen = 0, one = 0;
        // One pass counts both outcomes: 15 XOR 1 gives 14, and a plain overwrite gives 1.
        for (std::uint8_t p : platform::vga().screen.pixels) fourteen += p == 14, one += p == 1;
        if (c.xor_applies) {
            EXPECT_GT(fourteen, 0) << c.name;
            // A line or rectangle must be XORed throughout; a single pixel of 1 would mean that
            // part of it was simply copied.
            EXPECT_EQ(one, 0) << c.name;
        } else {
            EXPECT_EQ(fourteen, 0) << c.name;
            EXPECT_GT(one, 0) << c.name;
        }
    }
}

TEST_F(Gfx, FillPatternsAreAnchoredToTheScreen) {
    struct Case {
        int pattern;
        // One byte per screen row, repeating every eight rows, with the highest bit for the
        // leftmost of eight columns.
        std::uint8_t rows[8];
    } cases[] = {
        {EMPTY_FILL, {0, 0, 0, 0, 0, 0, 0, 0}},
        {SOLID_FILL, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {LINE_FILL, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
        {LTSLASH_FILL, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
        {SLASH_FILL, {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70}},
        {BKSLASH_FILL, {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1}},
        {LTBKSLASH_FILL, {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B}},
        {HATCH_FILL, {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}},
        {XHATCH_FILL, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
        {INTERLEAVE_FILL, {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33}},
        {WIDE_DOT_FILL, {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0}},
        {CLOSE_DOT_FILL, {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0}},
    };
    // An odd viewport origin and an odd bar position: the pattern still
    // follows screen columns and rows.
    for (const Case& c : cases) {
        setviewport(0, 0, 639, 479, 1);
        setfillstyle(SOLID_FILL, 7);
        // With a background of 7, a 0 inside the bar proves that the pattern's off bits are
        // written as 0 and do not leave the old pixel showing.
        bar(0, 0, 100, 100);  // what EMPTY_FILL must overwrite
        setviewport(3, 5, 639, 479, 1);
        setfillstyle(c.pattern, 12);
        bar(2, 1, 40, 30);  // screen 5..43, 6..35
        for (int y = 6; y <= 35; ++y)
            for (int x = 5; x <= 43; ++x) {
                // For example, at x = 9, y = 6 the mask is 0x80 >> 1 = 0x40. LTSLASH_FILL has 0x40
                // in row 6, so the pixel is on; at x = 10 the mask is 0x20 and it is off.
                const bool on = c.rows[y % 8] & (0x80 >> (x % 8));
                ASSERT_EQ(px(x, y), on ? 12 : 0)
                    << "pattern " << c.pattern << " at " << x << "," << y;
            }
        // These four pixels lie just beyond the left, right, top and bottom edges of the bar and
        // must keep the background.
        EXPECT_EQ(px(4, 6), 7);
        EXPECT_EQ(px(44, 6), 7);
        EXPECT_EQ(px(5, 5), 7);
        EXPECT_EQ(px(5, 36), 7);
    }
}

TEST_F(Gfx, BarCoversExactlyItsClippedRectangle) {
    std::srand(3);
    setviewport(20, 30, 300, 200, 1);
    setfillstyle(SOLID_FILL, 6);
    for (int n = 0; n < 50; ++n) {
        cleardevice();
        // The corners come in any order and may lie on either side of the viewport, so some bars
        // are cut, some are swapped and some miss it completely.
        const int l = std::rand() % 400 - 60, t = std::rand() % 300 - 60;
        const int r = std::rand() % 400 - 60, b = std::rand() % 300 - 60;
        bar(l, t, r, b);
        // The expected span is computed apart from the drawing code: sort, shift by the viewport
        // origin, then clip. With l = -60 and r = -10, x0 is 20 and x1 is 10, an empty span.
        const int x0 = std::max(std::min(l, r) + 20, 20), x1 = std::min(std::max(l, r) + 20, 300);
        const int y0 = std::max(std::min(t, b) + 30, 30), y1 = std::min(std::max(t, b) + 30, 200);
        const Box k = ink();
        if (x0 > x1 || y0 > y1) {
            EXPECT_EQ(k.count, 0);
            // A bar that is clipped away leaves no ink, so there are no edges to compare.
            continue;
        }
        EXPECT_EQ(k.left, x0);
        EXPECT_EQ(k.right, x1);
        EXPECT_EQ(k.top, y0);
        EXPECT_EQ(k.bottom, y1);
        EXPECT_EQ(k.count, (x1 - x0 + 1) * (y1 - y0 + 1));
    }
}

TEST_F(Gfx, ClearingTakesTheViewportEvenWithClipOff) {
    setfillstyle(SOLID_FILL, 4);
    bar(0, 0, 639, 479);
    setviewport(10, 10, 19, 19, 0);
    clearviewport();
    // The viewport covers 10 to 19 both ways, so exactly 10 * 10 pixels are cleared, although
    // clipping is off and the fill colour is 4.
    EXPECT_EQ(ink().count, W * H - 100);
    EXPECT_EQ(px(10, 10), 0);
    EXPECT_EQ(px(9, 10), 4);
    // The small viewport is still set, yet the whole screen must be cleared.
    cleardevice();
    EXPECT_EQ(ink().count, 0);
}

// The generators' triangles: four points with the last equal to the first.
TEST_F(Gfx, FillpolyFillsInsideTheOutline) {
    // Points are stored flat as x, y pairs. The second case has three points and no closing one,
    // so it covers polygons that the caller leaves open.
    struct Case {
        std::vector<int> pts;
        int inside_x, inside_y;  // -1: no interior
        // A shape without area shrinks to its outline. The collinear one spans columns 10 to 110,
        // hence 101 pixels, and its way back must fall on the same pixels.
        int expect_count;        // 0: not checked
    } cases[] = {
        {{100, 100, 200, 120, 140, 220, 100, 100}, 145, 140, 0},
        {{300, 50, 250, 90, 390, 70}, 300, 70, 0},
        {{50, 300, 50, 300, 50, 300, 50, 300}, -1, -1, 1},        // all points equal
        {{10, 400, 60, 410, 110, 420, 10, 400}, -1, -1, 101},     // collinear
        {{400, 300, 500, 300, 500, 300, 400, 300}, -1, -1, 101},  // flat
    };
    setcolor(14);
    setfillstyle(SOLID_FILL, 2);
    for (const Case& c : cases) {
        cleardevice();
        const int n = static_cast<int>(c.pts.size() / 2);
        fillpoly(n, c.pts.data());
        Box bb;
        for (int i = 0; i < n; ++i) {
            bb.left = std::min(bb.left, c.pts[2 * i]), bb.right = std::max(bb.right, c.pts[2 * i]);
            bb.top = std::min(bb.top, c.pts[2 * i + 1]);
            bb.bottom = std::max(bb.bottom, c.pts[2 * i + 1]);
        }
        const Box k = ink();
        // Neither fill nor outline may go beyond the smallest box around the corner points.
        EXPECT_GE(k.left, bb.left);
        EXPECT_LE(k.right, bb.right);
        EXPECT_GE(k.top, bb.top);
        EXPECT_LE(k.bottom, bb.bottom);
        if (c.expect_count) {
            EXPECT_EQ(k.count, c.expect_count);
        }
        if (c.inside_x >= 0) {
            // Colour 2 shows that the fill reached this point; the outline alone would have left 0
            // or 14.
            EXPECT_EQ(px(c.inside_x, c.inside_y), 2);
        }
        // The outline is drawn over the fill in the current colour.
        const std::vector<std::uint8_t> shape = snapshot();
        cleardevice();
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            // Draws the outline alone, in the same colour 14. The modulo joins the last point to
            // the first, which is a single-point line when the list is already closed.
            line(c.pts[2 * i], c.pts[2 * i + 1], c.pts[2 * j], c.pts[2 * j + 1]);
        }
        for (int i = 0; i < W * H; ++i)
            if (platform::vga().screen.pixels[i]) {
                // Every pixel of the lone outline must have been 14 in the filled shape too. Had
                // the fill come last, some of them would be 2.
                ASSERT_EQ(shape[i], 14) << i % W << "," << i / W;
            }
    }
}

TEST_F(Gfx, FillpolyInteriorIsFilledWithoutGaps) {
    // A random triangle: every pixel centre strictly inside is filled or
    // outlined, and nothing lies further out than the outline reaches.
    std::srand(11);
    setcolor(5);
    setfillstyle(SOLID_FILL, 3);
    for (int n = 0; n < 30; ++n) {
        cleardevice();
        int p[6];
        for (int i = 0; i < 6; i += 2) p[i] = std::rand() % 640, p[i + 1] = std::rand() % 480;
        fillpoly(3, p);
        // Cross product of edge i with the vector from its start to the point. Its sign tells on
        // which side of the edge the point lies, and 0 means on the edge's line.
        auto side = [&](int i, int x, int y) {
            const int j = (i + 1) % 3;
            return static_cast<long long>(p[2 * j] - p[2 * i]) * (y - p[2 * i + 1]) -
                   static_cast<long long>(p[2 * j + 1] - p[2 * i + 1]) * (x - p[2 * i]);
        };
        // Checking every third column and row samples a ninth of the screen, which keeps thirty
        // triangles affordable.
        for (int y = 0; y < H; y += 3)
            for (int x = 0; x < W; x += 3) {
                const long long a = side(0, x, y), b = side(1, x, y), c = side(2, x, y);
                // The corners are random and may run either way round, so inside means three equal
                // signs, whether positive or negative. Mixed signs mean outside.
                const bool in = (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
                const bool out = (a < 0 || b < 0 || c < 0) && (a > 0 || b > 0 || c > 0);
                if (in) {
                    ASSERT_TRUE(px(x, y) == 3 || px(x, y) == 5)
                        << x << "," << y << " in " << p[0] << "," << p[1] << " " << p[2] << ","
                        << p[3] << " " << p[4] << "," << p[5];
                }
                // Points exactly on the line of an edge are left out; the rest still have to pass
                // the distance test before they must be blank.
                if (out && a && b && c) {
                    // Outside by more than the outline's reach.
                    bool near = false;
                    for (int i = 0; i < 3; ++i) {
                        const int j = (i + 1) % 3;
                        const double ex = p[2 * j] - p[2 * i], ey = p[2 * j + 1] - p[2 * i + 1];
                        const double len2 = ex * ex + ey * ey;
                        // Position of the nearest point along the edge, 0 at its start and 1 at
                        // its end. The clamp below keeps it on the segment, and two equal corners,
                        // where len2 is 0, are treated as a point.
                        double t =
                            len2 ? ((x - p[2 * i]) * ex + (y - p[2 * i + 1]) * ey) / len2 : 0;
                        t = std::clamp(t, 0.0, 1.0);
                        // An outline pixel is rounded to the grid, so up to one pixel from any
                        // edge is tolerated. Only points further away than that from all three
                        // edges must be 0.
                        near |= std::hypot(x - p[2 * i] - t * ex, y - p[2 * i + 1] - t * ey) <= 1.0;
                    }
                    if (!near) {
                        ASSERT_EQ(px(x, y), 0) << x << "," << y;
                    }
                }
            }
    }
}

TEST_F(Gfx, FloodfillStopsAtTheBorderColour) {
    // A frame with a spur inside and pattern pixels of the border colour.
    setcolor(14);
    rectangle(100, 100, 200, 180);
    // The spur ends at y = 150 and the frame at 180, so a fill seeded left of it has to pass
    // underneath to reach the right half.
    line(150, 100, 150, 150);
    putpixel(300, 300, 14);
    setfillstyle(SLASH_FILL, 14);  // the pattern writes the border colour itself
    // The pattern leaves pixels of colour 14 behind. A fill that took its own output for a border
    // would stop early and fail the pixel check below.
    floodfill(120, 120, 14);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool frame = ((x == 100 || x == 200) && y >= 100 && y <= 180) ||
                               ((y == 100 || y == 180) && x >= 100 && x <= 200) ||
                               (x == 150 && y <= 150 && y >= 100) || (x == 300 && y == 300);
            const bool inside = x > 100 && x < 200 && y > 100 && y < 180 && !frame;
            if (frame) {
                ASSERT_EQ(px(x, y), 14);
            } else if (inside) {
                // The eight rows of SLASH_FILL in one number, row 0 in the top byte. For y % 8 = 1
                // the shift is 48, which puts 0xC1 in the low byte, and the mask picks the column
                // from it.
                const bool on = 0xE0C1'8307'0E1C'3870ULL >> (8 * (7 - y % 8)) & (0x80 >> (x % 8));
                ASSERT_EQ(px(x, y), on ? 14 : 0) << x << "," << y;
            } else {
                ASSERT_EQ(px(x, y), 0) << x << "," << y;
            }
        }
    // The seed on the border colour draws nothing; a seed outside the frame
    // fills the rest of the screen around it.
    const std::vector<std::uint8_t> before = snapshot();
    floodfill(100, 100, 14);
    // The complete screen is compared, so a change anywhere would show, not only near the seed.
    EXPECT_EQ(snapshot(), before);
    setfillstyle(SOLID_FILL, 9);
    floodfill(5, 5, 14);
    EXPECT_EQ(px(639, 479), 9);
    EXPECT_EQ(px(99, 140), 9);
    // The inside holds many pixels that are not 14, so an outer fill that leaked through the frame
    // could alter them.
    EXPECT_EQ(px(101, 140), before[140 * W + 101]);
}

TEST_F(Gfx, FloodfillIsLimitedByTheViewport) {
    // The status panel: a frame at the screen's edge, filled through the panel's viewport.
    setcolor(14);
    rectangle(480, 0, 639, 479);
    // The viewport equals the frame, so the local seed (5, 5) is screen (485, 5), just inside the
    // border.
    setviewport(480, 0, 639, 479, 1);
    setfillstyle(SLASH_FILL, 1);
    floodfill(5, 5, 14);
    setviewport(0, 0, 639, 479, 1);
    int filled = 0;
    for (int y = 1; y < 479; ++y)
        for (int x = 481; x < 639; ++x) filled += px(x, y) == 1;
    // The interior is 158 by 478 pixels, and SLASH_FILL sets 3 bits of 8 in each row, about 28321
    // pixels. The 200 allows for 158 not being a multiple of 8.
    EXPECT_GT(filled, 158 * 478 * 3 / 8 - 200);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 480; ++x) ASSERT_EQ(px(x, y), 0);
    // Seeds outside the viewport do nothing; an unbounded fill stops at the viewport.
    setviewport(10, 10, 49, 49, 1);
    setfillstyle(SOLID_FILL, 2);
    // Local -1 is screen column 9, just outside the viewport, so this seed must be refused and not
    // moved inside.
    floodfill(-1, 5, 14);
    EXPECT_EQ(px(9, 15), 0);
    floodfill(5, 5, 14);
    setviewport(0, 0, 639, 479, 1);
    // No pixel in the viewport has the border colour, so the fill has to reach both opposite
    // corners and stop right there, as the two checks after them confirm.
    EXPECT_EQ(px(10, 10), 2);
    EXPECT_EQ(px(49, 49), 2);
    EXPECT_EQ(px(50, 49), 0);
    EXPECT_EQ(px(9, 9), 0);
}

TEST_F(Gfx, CirclesAreRound) {
    // Radius 0 must give a single point: all four edges then fall on the centre.
    for (int r : {0, 1, 2, 7, 50, 120}) {
        cleardevice();
        circle(320, 240, r);
        const Box b = ink();
        EXPECT_EQ(b.left, 320 - r);
        EXPECT_EQ(b.right, 320 + r);
        EXPECT_EQ(b.top, 240 - r);
        EXPECT_EQ(b.bottom, 240 + r);
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x)
                if (px(x, y)) {
                    // Rounding to the grid moves a pixel off the ideal circle a little; three
                    // quarters of a pixel is the most allowed here.
                    EXPECT_NEAR(std::hypot(x - 320, y - 240), r, 0.75);
                }
        // The same pixels as the whole ellipse with equal radii, near enough.
        cleardevice();
        ellipse(320, 240, 0, 360, r, r);
        const Box e = ink();
        EXPECT_EQ(e.left, b.left);
        EXPECT_EQ(e.top, b.top);
    }
    // Clipped at the viewport like everything else.
    cleardevice();
    setviewport(0, 0, 99, 99, 1);
    // The centre is one column right of the viewport, so only the left part shows, from column 70
    // up to the edge at 99.
    circle(100, 50, 30);
    EXPECT_EQ(ink().right, 99);
    EXPECT_EQ(px(70, 50), 15);
}

// The pairs the ellipse generators pass, including angles below 0 and above 360.
TEST_F(Gfx, EllipseArcsLieBetweenTheirAngles) {
    // Angles are in degrees, counter-clockwise from the right. The end is always the larger
    // number, so an arc across the right-hand axis is written as 225 to 405 or -45 to 135.
    struct Case {
        int start, end;
    } cases[] = {{270, 360}, {180, 270}, {90, 180},  {0, 90},    {225, 405}, {135, 315}, {45, 225},
                 {-45, 135}, {225, 315}, {135, 225}, {315, 405}, {45, 135},  {0, 360}};
    const int cx = 300, cy = 240, a = 90, b = 50;
    const double kPi = 3.14159265358979323846;
    for (const Case& c : cases) {
        cleardevice();
        ellipse(cx, cy, c.start, c.end, a, b);
        const int sweep = c.end - c.start;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (!px(x, y)) continue;
                ++n;
                // Parametric angle of the pixel, counter-clockwise, y up.
                const double t = std::atan2(double(cy - y) * a, double(x - cx) * b) * 180 / kPi;
                // Distance from the start angle, counter-clockwise, in 0..360. Adding 720 keeps
                // the operand of fmod positive; for t = 170 and start = -45 it is 935, which
                // leaves 215.
                const double d = std::fmod(t - c.start + 720.0, 360.0);
                if (sweep < 360) {
                    // One degree of slack at each end. A pixel just before the start wraps round,
                    // so half a degree early appears as 359.5.
                    EXPECT_TRUE(d <= sweep + 1.0 || d >= 359.0)
                        << c.start << ".." << c.end << " pixel " << x - cx << "," << cy - y;
                }
            }
        // A low floor that catches an arc with large gaps: a quarter needs more than 90 * 140 /
        // 360 = 35 pixels.
        EXPECT_GT(n, sweep * (a + b) / 360);
        // The arc reaches its end points and its middle.
        for (double deg : {double(c.start), double(c.end), (c.start + c.end) / 2.0}) {
            const int x = cx + int(std::lround(a * std::cos(deg * kPi / 180)));
            const int y = cy - int(std::lround(b * std::sin(deg * kPi / 180)));
            // The ideal point and the drawn one may round differently, so any lit pixel in the
            // surrounding 3 by 3 block will do.
            int near = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near += px(x + dx, y + dy) != 0;
            EXPECT_GT(near, 0) << c.start << ".." << c.end << " at " << deg;
        }
    }
}

TEST_F(Gfx, FlatAndTinyEllipses) {
    struct Case {
        int start, end, xr, yr;
        // The expected bounding box, edges included. With a radius of 0 the ellipse collapses to a
        // line or a point that still has to be drawn.
        int left, top, right, bottom;
    } cases[] = {
        {0, 360, 0, 0, 100, 100, 100, 100},
        {0, 360, 5, 0, 95, 100, 105, 100},
        {0, 360, 0, 4, 100, 96, 100, 104},
        {0, 90, 5, 0, 100, 100, 105, 100},     // a flat quarter: the right half-axis
        {270, 360, 0, 4, 100, 100, 100, 104},  // downwards
        {0, 360, 1, 2, 99, 98, 101, 102},
    };
    for (const Case& c : cases) {
        cleardevice();
        ellipse(100, 100, c.start, c.end, c.xr, c.yr);
        const Box k = ink();
        EXPECT_EQ(k.left, c.left) << c.start << " " << c.end << " " << c.xr << " " << c.yr;
        EXPECT_EQ(k.top, c.top);
        EXPECT_EQ(k.right, c.right);
        EXPECT_EQ(k.bottom, c.bottom);
    }
}

TEST_F(Gfx, ImagesRoundTripAndCombineByColourNumber) {
    // The help window's area fits the reported size (the buffer is exact,
    // so the sanitizer catches any overrun).
    const unsigned help = imagesize(40, 40, 240, 365);
    // Both corners count, so the area is 201 by 326, and a saved image needs at least one byte per
    // pixel.
    EXPECT_GE(help, 201u * 326u);
    // Neighbouring pixels differ in both directions, so an image put back one pixel off or with
    // rows and columns swapped would not match.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) platform::vga().screen.pixels[y * W + x] = (x * 7 + y * 3) & 15;
    const std::vector<std::uint8_t> picture = snapshot();
    setviewport(1, 1, 479, 478, 1);
    std::vector<unsigned char> saved(help);
    getimage(40, 40, 240, 365, saved.data());
    setfillstyle(SOLID_FILL, 0);
    // Wiping the area first ensures that the matching picture below comes from putimage and not
    // from pixels that were never touched.
    bar(40, 40, 240, 365);
    putimage(40, 40, saved.data(), COPY_PUT);
    EXPECT_EQ(snapshot(), picture);

    struct Case {
        int op;
        // The four-bit results can be worked out by hand: 9 | 6 = 15, 12 & 10 = 8, and NOT_PUT
        // inverts the source alone, so 1 gives 14 whatever lies beneath.
        std::uint8_t src, dst, want;
    } cases[] = {
        {COPY_PUT, 9, 6, 9},  {XOR_PUT, 15, 1, 14}, {XOR_PUT, 9, 9, 0},  {OR_PUT, 9, 6, 15},
        {AND_PUT, 12, 10, 8}, {NOT_PUT, 1, 7, 14},  {NOT_PUT, 0, 7, 15},
    };
    setviewport(0, 0, 639, 479, 1);
    // Removes the test picture, which would otherwise leave (110, 110) non-zero and upset the
    // check just outside the block.
    cleardevice();
    for (const Case& c : cases) {
        setfillstyle(SOLID_FILL, c.src);
        bar(0, 0, 9, 9);
        std::vector<unsigned char> img(imagesize(0, 0, 9, 9));
        getimage(0, 0, 9, 9, img.data());
        setfillstyle(SOLID_FILL, c.dst);
        bar(100, 100, 109, 109);
        putimage(100, 100, img.data(), c.op);
        EXPECT_EQ(px(100, 100), c.want) << c.op;
        EXPECT_EQ(px(109, 109), c.want) << c.op;
        EXPECT_EQ(px(110, 110), 0);
    }
}

TEST_F(Gfx, PutimageClipsToTheViewport) {
    setfillstyle(SOLID_FILL, 5);
    bar(0, 0, 19, 19);
    std::vector<unsigned char> img(imagesize(0, 0, 19, 19));
    getimage(0, 0, 19, 19, img.data());
    cleardevice();
    // The tile stamps start one pixel left of and above the main window.
    setviewport(1, 1, 479, 478, 1);
    // Local -1 is screen 0, one pixel before the viewport, so the first row and column of the 20
    // by 20 block are cut off and the rest must not shift.
    putimage(-1, -1, img.data(), COPY_PUT);
    putimage(470, 470, img.data(), COPY_PUT);
    setviewport(0, 0, 639, 479, 1);
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 1), 5);
    EXPECT_EQ(px(19, 19), 5);
    EXPECT_EQ(px(20, 20), 0);
    EXPECT_EQ(px(479, 478), 5);
    EXPECT_EQ(px(480, 478), 0);
    EXPECT_EQ(px(479, 479), 0);
    // The first copy keeps 19 by 19 pixels. The second starts at screen 471 and keeps columns 471
    // to 479 and rows 471 to 478, which is 9 by 8.
    EXPECT_EQ(ink().count, 19 * 19 + 9 * 8);
    // Off-screen parts of a saved block read as 0.
    std::vector<unsigned char> edge(imagesize(-5, -5, 4, 4));
    bar(0, 0, 9, 9);
    // The block is 10 by 10, with its first five rows and columns off the screen. Offset (5, 5) in
    // it is screen (0, 0), where the bar of colour 5 begins.
    getimage(-5, -5, 4, 4, edge.data());
    cleardevice();
    setfillstyle(SOLID_FILL, 3);
    bar(100, 100, 109, 109);
    putimage(100, 100, edge.data(), OR_PUT);
    // OR with 0 leaves the 3 alone, which shows that the off-screen part was stored as 0. At
    // offset (5, 5) the saved 5 gives 3 | 5 = 7.
    EXPECT_EQ(px(100, 100), 3);
    EXPECT_EQ(px(105, 105), 7);
}

}  // namespace
