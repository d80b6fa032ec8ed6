// The graphics library's modes, errors, palette, text and call trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bgi/fonts.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/pacing.hpp"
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

// Names one member only, so every other Config setting keeps its own default. It is a function so
// that the fixture's constructor can hand the result straight to Session.
harness::Config whole_screen() {
    return harness::Config{.graphics = true};
}

// googletest builds a new fixture for each test, so no test sees another's Session. The
// constructor then widens the viewport, blanks the screen and drops the trace, which lets the
// tests count ink and trace lines from zero.
class Fresh : public ::testing::Test {
  protected:
    Fresh() : session_(whole_screen()) {
        // Viewport corners are inclusive: getmaxx() and getmaxy() are the last column and row, 639
        // and 479, not the screen's size.
        setviewport(0, 0, getmaxx(), getmaxy(), 1);
        cleardevice();
        // Must stay last in the constructor. The two calls above leave trace lines of their own,
        // which would otherwise turn up in the test's first take_trace().
        session_.take_trace();
    }
    harness::Session session_;
};

// The cases share one session and run from top to bottom, so their order matters: getimage fills
// the buffer that putimage reads, and initgraph comes after closegraph so that the queries at the
// end have graphics to ask about.
TEST_F(Fresh, EveryStateChangingCallTracesOneLine) {
    palettetype pal;
    getpalette(&pal);
    // The trace shows the -1 as it was passed, not the colour that stays in entry 3.
    pal.colors[3] = -1;
    // Four points as x,y pairs, the last repeating the first to close the triangle. fillpoly is
    // given the number of points, 4, while the trace prints all eight numbers.
    const int tri[] = {1, 2, 3, 4, 5, 6, 1, 2};
    // Corners are inclusive here too, so 0,0 to 3,3 is a block of 4 by 4 pixels.
    std::vector<unsigned char> img(imagesize(0, 0, 3, 3));
    struct Case {
        // A std::function rather than a plain pointer, because some cases capture pal, tri or img
        // by reference.
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {[] { line(-5, 2, 700, 3); }, "line -5 2 700 3"},
        {[] { rectangle(1, 2, 3, 4); }, "rectangle 1 2 3 4"},
        {[] { circle(10, 20, 5); }, "circle 10 20 5"},
        {[] { ellipse(10, 20, -45, 135, 7, 8); }, "ellipse 10 20 -45 135 7 8"},
        {[] { putpixel(3, 4, 14); }, "putpixel 3 4 14"},
        {[] { bar(5, 6, 7, 8); }, "bar 5 6 7 8"},
        {[&] { fillpoly(4, tri); }, "fillpoly 4 1 2 3 4 5 6 1 2"},
        {[] { floodfill(5, 5, 14); }, "floodfill 5 5 14"},
        {[] { setcolor(14); }, "setcolor 14"},
        {[] { setwritemode(XOR_PUT); }, "setwritemode 1"},
        {[] { setfillstyle(SLASH_FILL, 1); }, "setfillstyle 4 1"},
        {[] { setlinestyle(SOLID_LINE, 0, THICK_WIDTH); }, "setlinestyle 0 0 3"},
        {[] { setviewport(1, 1, 479, 478, 1); }, "setviewport 1 1 479 478 1"},
        {[] { clearviewport(); }, "clearviewport"},
        {[] { cleardevice(); }, "cleardevice"},
        {[&] { getimage(0, 0, 3, 3, img.data()); }, "getimage 0 0 3 3"},
        {[&] { putimage(-1, -1, img.data(), NOT_PUT); }, "putimage -1 -1 4"},
        {[&] { setallpalette(&pal); }, "setallpalette 0 1 2 -1 4 5 20 7 56 57 58 59 60 61 62 63"},
        {[] { settextstyle(GOTHIC_FONT, HORIZ_DIR, 6); }, "settextstyle 4 0 6"},
        {[] { setusercharsize(6, 1, 6, 1); }, "setusercharsize 6 1 6 1"},
        {[] { outtextxy(12, 10, "say \"hi\" \\"); }, "outtextxy 12 10 \"say \\\"hi\\\" \\\\\""},
        {[] { setgraphmode(VGAHI); }, "setgraphmode 2"},
        {[] { restorecrtmode(); }, "restorecrtmode"},
        {[] { closegraph(); }, "closegraph"},
        {[] {
             // initgraph takes both by pointer and writes its choice back, so it needs real
             // variables.
             int d = DETECT, m = 0;
             initgraph(&d, &m, "");
         },
         "initgraph"},
    };
    for (const Case& c : cases) {
        c.call();
        // Comparing the whole list catches an extra line as well as a missing one: a call that
        // traced its inner steps too would fail. The arguments must appear as given, so the line
        // to x = 700 is not traced in its clipped form.
        EXPECT_EQ(session_.take_trace(), std::vector<std::string>{c.line});
    }
    // Queries and registration leave no trace.
    viewporttype v;
    getviewsettings(&v);
    (void)getpixel(1, 1), (void)getcolor(), (void)getmaxx(), (void)getmaxy(), (void)getmaxcolor();
    (void)graphresult(), (void)imagesize(0, 0, 9, 9), (void)textwidth("x"), (void)textheight("x");
    getpalette(&pal);
    (void)registerbgidriver(EGAVGA_driver), (void)registerbgifont(gothic_font);
    // One check for the whole batch, since a single line from any of the queries above is enough
    // to fail it.
    EXPECT_TRUE(session_.take_trace().empty());
}

// The Session starts without graphics, so the initgraph under test is the one that switches modes.
// BELVO_FAULTS names the library call that has to fail.
TEST(GraphicsStart, InitgraphDetectsTheAdapterAndReportsFailures) {
    // A fault on a usable adapter gives the same code as an unusable adapter, while asking for
    // driver 3 gives a code of its own.
    struct Case {
        int adapter;
        const char* faults;
        int driver;
        int want;
    } cases[] = {
        {8, "", DETECT, grOk},
        {7, "", VGA, grOk},
        {0, "", DETECT, grNotDetected},
        {2, "", DETECT, grNotDetected},
        {8, "initgraph", DETECT, grNotDetected},
        {8, "", 3, grInvalidDriver},
    };
    // setenv overwrites, so each case replaces the faults of the one before. The checks are
    // EXPECTs, which carry on after a failure and so still reach the unsetenv behind the loop.
    for (const Case& c : cases) {
        ::setenv("BELVO_FAULTS", c.faults, 1);
        harness::Config cfg;
        cfg.graphics = false;
        cfg.adapter = c.adapter;
        // Lives for one pass of the loop, so a case starts with a new session and not with the
        // mode or error left by the last one.
        harness::Session s(cfg);
        int driver = c.driver, mode = VGAHI;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), c.want) << c.adapter << " " << c.faults;
        EXPECT_EQ(graphresult(), grOk);  // reading resets it
        // Success must replace DETECT by the driver found, and closegraph must lead back to text.
        // After a failure the screen has to be in text mode without any closegraph.
        if (c.want == grOk) {
            EXPECT_EQ(driver, VGA);
            EXPECT_EQ(mode, VGAHI);
            EXPECT_EQ(platform::vga().mode, platform::VideoMode::Graphics);
            closegraph();
            EXPECT_EQ(platform::vga().mode, platform::VideoMode::Text);
        } else {
            EXPECT_EQ(platform::vga().mode, platform::VideoMode::Text);
        }
    }
    ::unsetenv("BELVO_FAULTS");
}

// The inner scopes end the first Session before the faults are set for the second. The unsetenv at
// the top removes a value that the caller's environment may have brought along.
TEST(GraphicsStart, RegistrationGivesNumbersOrNegativeCodes) {
    ::unsetenv("BELVO_FAULTS");
    {
        harness::Session s(harness::Config{.graphics = false});
        EXPECT_EQ(registerbgidriver(EGAVGA_driver), VGA);
        EXPECT_EQ(registerbgifont(gothic_font), GOTHIC_FONT);
    }
    ::setenv("BELVO_FAULTS", "registerbgidriver,registerbgifont", 1);
    {
        harness::Session s(harness::Config{.graphics = false});
        // Only the sign is pinned down, so the exact failure code may change without breaking this
        // test.
        EXPECT_LT(registerbgidriver(EGAVGA_driver), 0);
        EXPECT_LT(registerbgifont(gothic_font), 0);
    }
    ::unsetenv("BELVO_FAULTS");
}

TEST(GraphicsErrors, MessagesFollowTheClassicList) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {grOk, "No error"},
        {grNoInitGraph, "(BGI) graphics not installed"},
        {grNotDetected, "Graphics hardware not detected"},
        {grFileNotFound, "Device driver file not found"},
        {grInvalidDriver, "Invalid device driver file"},
        {grNoLoadMem, "Not enough memory to load driver"},
        {grInvalidFontNum, "Invalid font number"},
        {grInvalidVersion, "Invalid File Version Number"},
    };
    for (const Case& c : cases) EXPECT_STREQ(grapherrormsg(c.code), c.text);
    // Codes outside the list, whether negative or positive, still get a text, so a caller can
    // print the result for any number it holds.
    EXPECT_NE(grapherrormsg(-99), nullptr);
    EXPECT_GT(std::strlen(grapherrormsg(-99)), 0u);
    EXPECT_GT(std::strlen(grapherrormsg(7)), 0u);
}

// Each bad call is followed by graphresult(), which also clears the error. Without that read, the
// next check could pass on an error left over from the call before.
TEST_F(Fresh, BadArgumentsSetTheErrorAndChangeNothing) {
    setviewport(10, 10, 5, 5, 1);
    EXPECT_EQ(graphresult(), grError);
    EXPECT_EQ(graphresult(), grOk);
    viewporttype v;
    getviewsettings(&v);
    // Still the fixture's viewport: the refused call must not have stored any of its corners.
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.right, 639);
    // One column too far, as 639 is the last.
    setviewport(0, 0, 640, 479, 1);
    EXPECT_EQ(graphresult(), grError);
    settextstyle(9, 0, 1);
    EXPECT_EQ(graphresult(), grInvalidFontNum);
    setusercharsize(1, 0, 1, 1);  // never divides by zero
    EXPECT_EQ(graphresult(), grError);
    // The count has to be refused before the points are read, because there is no array behind the
    // pointer.
    fillpoly(0, nullptr);
    EXPECT_EQ(graphresult(), grError);
    EXPECT_EQ(ink().count, 0);
}

// Moves each setting away from its default first. Those without a query here, such as write mode,
// line style and fill, are then judged by what line and bar put on the screen.
TEST_F(Fresh, SetgraphmodeResetsEveryDrawingSetting) {
    setviewport(100, 100, 200, 200, 0);
    setcolor(3);
    setwritemode(XOR_PUT);
    setfillstyle(HATCH_FILL, 2);
    setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
    settextstyle(GOTHIC_FONT, HORIZ_DIR, 6);
    palettetype p;
    getpalette(&p);
    // Gives 63 down to 48, so the entries differ from the default ones and a palette left in place
    // would show.
    for (int i = 0; i < 16; ++i) p.colors[i] = static_cast<signed char>(63 - i);
    setallpalette(&p);
    // Has to come after setallpalette, which sets the border to 0 itself; the other way round, the
    // check below would prove nothing.
    platform::vga().border = 9;
    // Leaves ink on the screen, so that the count of 0 after setgraphmode shows that it cleared.
    bar(0, 0, 50, 50);

    setgraphmode(VGAHI);
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(ink().count, 0);
    EXPECT_EQ(platform::vga().border, 0);
    // A default-built Vga supplies the expected palette, so its numbers are not repeated here.
    const platform::Vga fresh;
    EXPECT_EQ(platform::vga().palette, fresh.palette);
    viewporttype v;
    getviewsettings(&v);
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.top, 0);
    EXPECT_EQ(v.right, 639);
    EXPECT_EQ(v.bottom, 479);
    EXPECT_EQ(v.clip, 1);
    EXPECT_EQ(getcolor(), getmaxcolor());
    // x runs from 10 to 20 inclusive, 11 pixels. Drawn twice on purpose: a leftover XOR mode would
    // wipe the line out again and count 0, a thick line would count more than 11 and a dotted one
    // fewer.
    line(10, 10, 20, 10);  // solid, thin, copied
    line(10, 10, 20, 10);
    EXPECT_EQ(ink().count, 11);
    EXPECT_EQ(px(15, 10), 15);
    bar(30, 30, 37, 37);  // solid in the maximum colour
    // 30 to 37 inclusive is 8 by 8, so 64 pixels join the line's 11. A leftover hatch would leave
    // gaps and count fewer.
    EXPECT_EQ(ink().count, 11 + 64);
    EXPECT_EQ(textwidth("abc"), 24);
    EXPECT_EQ(textheight("abc"), 8);
}

// The bar is drawn before the palette changes, so the test can tell recolouring through the
// palette from rewriting pixels.
TEST_F(Fresh, SetallpaletteRecoloursAndBlacksTheBorder) {
    setfillstyle(SOLID_FILL, 5);
    bar(0, 0, 9, 9);
    platform::vga().border = 12;
    palettetype p;
    getpalette(&p);
    EXPECT_EQ(p.size, 16);
    // Entry 6 holds 20 by default, so an index and its palette value are not the same thing.
    EXPECT_EQ(p.colors[6], 20);
    p.colors[5] = 36;
    p.colors[6] = -1;  // left as it is
    setallpalette(&p);
    EXPECT_EQ(platform::vga().palette[5], 36);
    EXPECT_EQ(platform::vga().palette[6], 20);
    EXPECT_EQ(platform::vga().border, 0);
    EXPECT_EQ(px(0, 0), 5);  // pixels keep their colour numbers
    palettetype q;
    // Read into a second struct, so the value comes from the library and not from what the test
    // wrote into p.
    getpalette(&q);
    EXPECT_EQ(q.colors[5], 36);
}

TEST_F(Fresh, DefaultFontDrawsTheBitmapGlyphsScaled) {
    setcolor(11);
    outtextxy(10, 20, "A");
    const std::uint8_t* a = platform::fonts::bitmap8x8['A'];
    int bits = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // The top bit is the leftmost pixel: c = 0 tests 0x80 and c = 7 tests 0x01.
            const bool on = a[r] & (0x80 >> c);
            bits += on;
            ASSERT_EQ(px(10 + c, 20 + r), on ? 11 : 0) << r << "," << c;
        }
    // Guards the loop above, which would also pass on a blank glyph and a blank screen.
    ASSERT_GT(bits, 10);
    // Equal totals mean that no pixel was lit outside the 8 by 8 cell, which the loop does not
    // look at.
    EXPECT_EQ(ink().count, bits);
    cleardevice();
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 3);
    outtextxy(100, 100, "AA");
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 48; ++c) {
            // Undoes the scaling. Column 31 lies in the second letter: 31 % 24 = 7 and 7 / 3 = 2,
            // so it shows glyph column 2. Row 10 shows glyph row 3.
            const bool on = a[r / 3] & (0x80 >> (c % 24 / 3));
            ASSERT_EQ(px(100 + c, 100 + r), on ? 11 : 0) << r << "," << c;
        }
    EXPECT_EQ(textwidth("AA"), 48);
    EXPECT_EQ(textheight("AA"), 24);
    // Clipped pixel by pixel at the viewport.
    cleardevice();
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    // The letter would cover columns 10 to 17; the viewport ends at 13, so its right half is cut
    // inside the cell.
    setviewport(0, 0, 13, 479, 1);
    outtextxy(10, 20, "A");
    EXPECT_EQ(ink().right, 13);
}

// The program's layouts with the stroked fonts.
TEST_F(Fresh, StrokedTextFitsTheProgramsLayouts) {
    // x and y are relative to the viewport but the ink limits are screen positions: the panel
    // title starts at 480 + 12 = 492.
    struct Case {
        const char* what;
        int vl, vt, vr, vb;  // viewport
        int font, size;      // size 0: user ratio 6/1
        int x, y;
        const char* text;
        int left, top, right, bottom;  // the ink must stay inside (screen)
    } cases[] = {
        {"panel title", 480, 0, 639, 479, GOTHIC_FONT, 6, 12, 10, "Belvo", 481, 1, 638, 79},
        {"title screen", 0, 0, 639, 479, GOTHIC_FONT, 0, 78, 33, "Belvo", 7, 7, 632, 269},
        {"author line", 0, 0, 639, 479, SMALL_FONT, 5, 130, 270,
         "A random VGA graphics generator by T.R.Holvane", 130, 270, 629, 300},
        {"version", 0, 0, 639, 479, SMALL_FONT, 5, 567, 459, "Ver 1.0", 567, 459, 632, 479},
        {"prompt", 0, 0, 639, 479, GOTHIC_FONT, 2, 265, 320, "Press a key!", 265, 320, 632, 400},
    };
    for (const Case& c : cases) {
        // Back to the whole screen before clearing, so ink from the last case cannot be counted in
        // this one, wherever its viewport was.
        setviewport(0, 0, 639, 479, 1);
        cleardevice();
        setviewport(c.vl, c.vt, c.vr, c.vb, 1);
        // Matters only to the title screen, the one case with size 0; the others take their scale
        // from size.
        setusercharsize(6, 1, 6, 1);
        settextstyle(c.font, HORIZ_DIR, c.size);
        setcolor(14);
        outtextxy(c.x, c.y, c.text);
        const Box b = ink();
        // An empty box could pass the limits below, so enough ink is asked for first.
        EXPECT_GT(b.count, 50) << c.what;
        EXPECT_GE(b.left, c.left) << c.what;
        EXPECT_GE(b.top, c.top) << c.what;
        EXPECT_LE(b.right, c.right) << c.what;
        EXPECT_LE(b.bottom, c.bottom) << c.what;
        // textwidth covers what is drawn, give or take the side bearings.
        const int drawn = b.right - (c.vl + c.x) + 1;
        // drawn runs from the starting x, not from the first ink, and adds 1 because right is
        // inclusive. For drawn = 100 the width may be 99 to 114.
        EXPECT_GE(textwidth(c.text), drawn - 1) << c.what;
        EXPECT_LE(textwidth(c.text), drawn * 11 / 10 + 4) << c.what;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_TRUE(px(x, y) == 0 || px(x, y) == 14);
    }
}

TEST_F(Fresh, StrokedSizesScaleByTheClassicRatios) {
    // Size 4 is the font's own size; size n is mult/div of it; above 10 acts as 10.
    const int mult[] = {3, 2, 3, 1, 4, 5, 2, 5, 3, 4}, div[] = {5, 3, 4, 1, 3, 3, 1, 2, 1, 1};
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    // Measured rather than written down, so the test checks the ratios and not the font's own
    // metrics.
    const int base = textwidth("Holvane Holvane");
    for (int n = 1; n <= 12; ++n) {
        settextstyle(SMALL_FONT, HORIZ_DIR, n);
        // Turns a size into a table index: 1 gives 0, or 3/5; 4 gives 3, or 1/1; 11 and 12 both
        // end at 9, or 4/1.
        const int k = std::min(n, 10) - 1;
        EXPECT_NEAR(textwidth("Holvane Holvane"), double(base) * mult[k] / div[k], 2.0) << n;
    }
    // 3/2 across and 1/1 down, used once size 0 is chosen, so the width grows by half.
    setusercharsize(3, 2, 1, 1);
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);
    EXPECT_NEAR(textwidth("Holvane Holvane"), base * 1.5, 2.0);
    // Fonts that are not built in fall back to the default font at size 1.
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 5);
    EXPECT_EQ(graphresult(), grFontNotFound);
    // Three letters of 8 pixels. Had the size 5 been kept for the default font, this would be 120.
    EXPECT_EQ(textwidth("abc"), 24);
}

}  // namespace

namespace {

// Each drawing call charges its entry plus the pixels it really touched.
TEST_F(Fresh, DrawingChargesTheWorkDone) {
    using platform::pacing::Work;
    // Prices come from the pacing table itself, so changing one does not break the test; what is
    // fixed here is the number of pixels charged.
    auto cost = [](Work w) { return platform::pacing::detail::cost_ps[static_cast<int>(w)]; };
    const std::uint64_t call = cost(Work::Call), plot = cost(Work::PlotPixel);
    const std::uint64_t span = cost(Work::SpanPixel), read = cost(Work::ReadPixel);
    std::vector<unsigned char> img(imagesize(0, 0, 9, 9));
    // Counts are of visible pixels. The line from -5 to 4 pays for columns 0 to 4, the bar at
    // 630,470 for 10 by 10, and the image at x = 635 for 5 columns of 10 rows. The getimage case
    // must stay ahead of putimage, which reads its buffer.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::uint64_t want;
    } cases[] = {
        {"line", [] { line(0, 0, 9, 3); }, call + 10 * plot},
        {"clipped line", [] { line(-5, 0, 4, 0); }, call + 5 * plot},
        {"line off screen", [] { line(-9, -9, -1, -1); }, call},
        {"putpixel", [] { putpixel(1, 1, 2); }, call + plot},
        {"bar", [] { bar(0, 0, 9, 9); }, call + 100 * span},
        {"clipped bar", [] { bar(630, 470, 700, 500); }, call + 100 * span},
        {"getpixel", [] { (void)getpixel(3, 3); }, call + read},
        {"getimage", [&] { getimage(0, 0, 9, 9, img.data()); }, call + 100 * read},
        {"putimage", [&] { putimage(635, 0, img.data(), COPY_PUT); }, call + 50 * span},
    };
    for (const Case& c : cases) {
        // Comes before the mark is taken, so whatever it does to the counter stays out of the
        // difference.
        platform::pacing::sync();
        const std::uint64_t before = platform::pacing::work_mark();
        c.call();
        EXPECT_EQ(platform::pacing::work_mark() - before, c.want) << c.what;
    }
}

}  // namespace
