// The straight-edged generators and their toolkit, checked through the
// call trace (primitive sequences, poll points) and the pixels they leave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/core.hpp"
#include "tests/support/harness.hpp"

namespace {

using Lines = std::vector<std::string>;
using Gen = void (*)(int, int, int, int);

// Trace entry of a poll that finds no key waiting. The expected lists below use it to mark where a
// generator polls, so moving, adding or dropping a poll breaks a sequence test even when the
// pixels stay the same.
const char* const K = "kbhit 0";

// Everything a generator draws or sets, with the poll points in place.
Lines drawn(harness::Session& s) {
    // Taking the trace also empties it, so a second call returns what was recorded since the
    // first. Calls outside this list, such as getch or setcolor, are filtered out and cannot
    // disturb an exact comparison.
    return harness::only(s.take_trace(), {"line", "rectangle", "bar", "fillpoly", "putpixel",
                                          "setfillstyle", "setwritemode", "kbhit"});
}

int count(const Lines& lines, const char* name) {
    return static_cast<int>(harness::only(lines, {name}).size());
}

// A session seed whose first rnd(3) + 1 is di. A session forces its seed
// on every srand(), so reseeding restarts the same sequence.
unsigned seed_for_di(int di) {
    // Brute force: each candidate seed gets its own probe session, and the first whose opening
    // draw gives di is returned. The caller then opens a session with that seed, and the
    // generator's first draw repeats the value. The loop has no upper bound, so di must be a value
    // that rnd(3) + 1 can produce.
    for (unsigned seed = 1;; ++seed) {
        harness::Session probe({.seed = seed});
        if (belvo::rnd(3) + 1 == di) return seed;
    }
}

// --- Toolkit ---------------------------------------------------------------

TEST(StraightToolkit, NewfillPatternFollowsTypeInCurrentColour) {
    // Types 1 to 7 each have a pattern of their own, and the other values tried, 0 and -1
    // included, fall back to solid. The last row pins the narrowing to 16 bits: 65537 is 65536 +
    // 1, so it acts as type 1 and gives the empty fill.
    const struct {
        int type;
        int pattern;
    } cases[] = {{1, bgi::EMPTY_FILL},     {2, bgi::LINE_FILL},       {3, bgi::HATCH_FILL},
                 {4, bgi::XHATCH_FILL},    {5, bgi::INTERLEAVE_FILL}, {6, bgi::WIDE_DOT_FILL},
                 {7, bgi::CLOSE_DOT_FILL}, {8, bgi::SOLID_FILL},      {11, bgi::SOLID_FILL},
                 {0, bgi::SOLID_FILL},     {-1, bgi::SOLID_FILL},     {65537, bgi::EMPTY_FILL}};
    harness::Session s;
    bgi::setcolor(12);
    // Drops what the setup recorded, so that the first comparison in the loop sees nothing but
    // newfill's own call.
    s.take_trace();
    for (const auto& c : cases) {
        belvo::newfill(c.type);
        EXPECT_EQ(harness::only(s.take_trace(), {"setfillstyle"}),
                  Lines{"setfillstyle " + std::to_string(c.pattern) + " 12"})
            << "type " << c.type;
    }
}

// The fill colour is fixed when newfill runs. Step 9 selects the solid pattern, and the bar drawn
// after the switch to colour 5 still comes out in colour 3.
TEST(StraightToolkit, NewfillTakesTheColourAtTheCall) {
    harness::Session s;
    bgi::setcolor(3);
    belvo::step = 9;
    belvo::newfill(belvo::step);
    bgi::setcolor(5);
    bgi::bar(10, 10, 12, 12);
    EXPECT_EQ(bgi::getpixel(11, 11), 3u);
}

// Codes give the direction from the first point to the second, with y growing downward: 1 right
// and below, 2 left and below, 3 left and above, 4 right and above. A shared x or y, or the same
// point twice, gives 5, the case in which many generators draw nothing.
TEST(StraightToolkit, QuadrantCodes) {
    const struct {
        int x1, y1, x2, y2, code;
    } cases[] = {{5, 5, 5, 9, 5}, {1, 7, 4, 7, 5}, {0, 0, 1, 1, 1}, {1, 1, 0, 0, 3},
                 {3, 0, 1, 2, 2}, {0, 2, 1, 0, 4}, {3, 3, 3, 3, 5}, {-5, -5, -6, 4, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(belvo::quadrant(c.x1, c.y1, c.x2, c.y2), c.code)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// The first poll consumes the A and its handler sets dshape. With the queue empty, the second poll
// must leave a lone kbhit and no getch, because a getch without a waiting key would block the
// drawing.
TEST(StraightToolkit, PollRunsTheKeyHandlerOnlyWhenAKeyWaits) {
    harness::Session s({.keys = "A"});
    belvo::poll();
    EXPECT_EQ(belvo::dshape, 1);
    s.take_trace();
    belvo::poll();
    EXPECT_EQ(harness::only(s.take_trace(), {"kbhit", "getch"}), Lines{K});
}

// The first P (code 80) is read by the poll after the outer rectangle and the second ends the
// pause one second later. The inner rectangle must come after both reads, which shows that the
// figure resumes where it stopped and does not start again.
TEST(StraightToolkit, PauseFreezesAFigureMidwayAndItContinues) {
    harness::Session s({.keys = "P @1s P"});
    belvo::step = 4;
    belvo::boxes2(10, 10, 30, 20);
    EXPECT_EQ(harness::only(s.take_trace(), {"rectangle", "getch"}),
              (Lines{"rectangle 10 10 30 20", "getch 80", "getch 80", "rectangle 14 14 26 16"}));
    // The session's clock must have moved past the one-second mark in the key script, so the pause
    // really waited for the second P.
    EXPECT_GE(s.now_us(), 1000000u);
    EXPECT_EQ(belvo::paused, 0);
}

// --- Primitive sequences ------------------------------------------------------

struct Case {
    const char* what;
    Gen gen;
    // Plain int for easy tables; the test body narrows it to the 16-bit belvo::step.
    int step;
    int x1, y1, x2, y2;
    // The complete filtered trace, polls included. An empty list means that the generator must not
    // even set a fill style or write mode.
    Lines expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// Carries no state of its own: the test body opens a fresh session for each case, so cases cannot
// affect one another.
class StraightSequence : public ::testing::TestWithParam<Case> {};

// The generators read their spacing or fill type from the global belvo::step, so it is set after
// the session is opened and before the call. The trace is not cleared first, which means that
// opening a session must not record any call that drawn() keeps, or the empty expectations would
// fail.
TEST_P(StraightSequence, DrawsAndPollsAsExpected) {
    const Case& c = GetParam();
    harness::Session s;
    belvo::step = static_cast<belvo::int16>(c.step);
    c.gen(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(drawn(s), c.expected);
    // A figure placed by two endpoints must leave the current pass running; the generators that
    // end it are tested further down.
    EXPECT_EQ(belvo::restart, 0);
}

// bar1, boxes1 and boxes2 sort their corners first, while boxes3 keeps them as given. boxes2 moves
// all sides in by step until they would cross: 10 10 30 20 at step 4 gives 14 14 26 16, and the
// next would have y from 18 to 12. A width of 0 is still drawn. boxes3 moves just the first corner
// and stops once the shorter side is used up: with height 9 and step 3 it starts at 0, 3 and 6,
// not at 9.
INSTANTIATE_TEST_SUITE_P(
    BarsAndBoxes, StraightSequence,
    ::testing::Values(
        Case{"bar1 step 1 clears",
             belvo::bar1,
             1,
             10,
             20,
             5,
             8,
             {"setfillstyle 0 15", "bar 5 8 10 20"}},
        Case{"bar1 step 9 solid",
             belvo::bar1,
             9,
             5,
             8,
             10,
             20,
             {"setfillstyle 1 15", "bar 5 8 10 20"}},
        Case{"bar2 four panes",
             belvo::bar2,
             3,
             31,
             21,
             10,
             10,
             {"rectangle 10 10 20 15", "rectangle 20 10 31 15", "rectangle 10 15 20 21",
              "rectangle 20 15 31 21"}},
        Case{"boxes1", belvo::boxes1, 3, 30, 5, 10, 25, {"rectangle 10 5 30 25"}},
        Case{"boxes2 step 4",
             belvo::boxes2,
             4,
             10,
             10,
             30,
             20,
             {"rectangle 10 10 30 20", K, "rectangle 14 14 26 16", K}},
        Case{"boxes2 step 4 reversed",
             belvo::boxes2,
             4,
             30,
             20,
             10,
             10,
             {"rectangle 10 10 30 20", K, "rectangle 14 14 26 16", K}},
        Case{"boxes2 ends on a point",
             belvo::boxes2,
             2,
             0,
             0,
             4,
             8,
             {"rectangle 0 0 4 8", K, "rectangle 2 2 2 6", K}},
        Case{"boxes2 step 1 solid bar",
             belvo::boxes2,
             1,
             30,
             20,
             10,
             10,
             {"setfillstyle 1 15", "bar 10 10 30 20"}},
        Case{"boxes3 step 3",
             belvo::boxes3,
             3,
             0,
             0,
             25,
             9,
             {"rectangle 0 0 25 9", K, "rectangle 3 3 25 9", K, "rectangle 6 6 25 9", K}},
        Case{"boxes3 step 3 left above",
             belvo::boxes3,
             3,
             25,
             9,
             0,
             0,
             {"rectangle 25 9 0 0", K, "rectangle 22 6 0 0", K, "rectangle 19 3 0 0", K}},
        Case{"boxes3 step 4 right above",
             belvo::boxes3,
             4,
             0,
             9,
             9,
             0,
             {"rectangle 0 9 9 0", K, "rectangle 4 5 9 0", K, "rectangle 8 1 9 0", K}},
        Case{"boxes3 step 1", belvo::boxes3, 1, 0, 0, 25, 9, {}},
        Case{"boxes3 shared x", belvo::boxes3, 3, 5, 0, 5, 9, {}}));

// bows2 moves the two ends toward each other by step, then joins the outermost and innermost lines
// along both edges. When the span equals the step no slanted line is drawn and the joining strokes
// start one step outside, at 100 - 4 = 96 and 104 + 4 = 108. At step 1 it fills two triangles
// meeting at the midpoint, and sets the fill style even if the points share a y. bows4 ignores
// step: its lines are 1 apart, with height / 2 pairs, so heights 1, 3 and 4 give 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Bows, StraightSequence,
    ::testing::Values(
        Case{"bows2 step 4",
             belvo::bows2,
             4,
             100,
             50,
             120,
             90,
             {"line 100 50 120 90", K, "line 104 50 116 90", K, "line 104 50 100 50",
              "line 116 90 120 90"}},
        Case{"bows2 step 4 right to left",
             belvo::bows2,
             4,
             120,
             90,
             100,
             50,
             {"line 120 90 100 50", K, "line 116 90 104 50", K, "line 116 90 120 90",
              "line 104 50 100 50"}},
        Case{"bows2 span equal to step: stubs",
             belvo::bows2,
             4,
             100,
             50,
             104,
             90,
             {"line 96 50 100 50", "line 108 90 104 90"}},
        Case{"bows2 span below step", belvo::bows2, 5, 100, 50, 104, 90, {}},
        Case{"bows2 step 1 right below",
             belvo::bows2,
             1,
             100,
             50,
             120,
             90,
             {"setfillstyle 0 15", "fillpoly 4 110 70 100 50 110 50 110 70",
              "fillpoly 4 110 70 120 90 110 90 110 70"}},
        Case{"bows2 step 1 left below",
             belvo::bows2,
             1,
             120,
             50,
             100,
             90,
             {"setfillstyle 0 15", "fillpoly 4 110 70 120 50 110 50 110 70",
              "fillpoly 4 110 70 100 90 110 90 110 70"}},
        Case{"bows2 step 1 shared y", belvo::bows2, 1, 100, 50, 120, 50, {"setfillstyle 0 15"}},
        Case{"bows3 step 3 downward",
             belvo::bows3,
             3,
             0,
             0,
             50,
             44,
             {"line 0 0 50 44", K, "line 0 3 50 41", K, "line 0 6 50 38", K, "line 0 9 50 35", K}},
        Case{"bows3 step 3 upward",
             belvo::bows3,
             3,
             0,
             44,
             50,
             0,
             {"line 0 44 50 0", K, "line 0 41 50 3", K, "line 0 38 50 6", K, "line 0 35 50 9", K}},
        Case{"bows3 n 0 downward", belvo::bows3, 5, 0, 0, 50, 5, {"line 0 0 50 5", K}},
        Case{"bows3 n 0 upward", belvo::bows3, 5, 0, 5, 50, 0, {}},
        Case{"bows3 shared y", belvo::bows3, 5, 0, 5, 50, 5, {}},
        Case{"bows4 height 1", belvo::bows4, 5, 0, 0, 10, 1, {}},
        Case{"bows4 height 3", belvo::bows4, 5, 0, 3, 10, 0, {"line 0 3 10 0", "line 0 0 10 3", K}},
        Case{"bows4 height 4",
             belvo::bows4,
             5,
             0,
             0,
             10,
             4,
             {"line 0 0 10 4", "line 0 4 10 0", K, "line 0 1 10 3", "line 0 3 10 1", K}}));

// The spacing here is step + 1, so step 2 visits y = 20, 23, 26. wings1 draws from the centre 239,
// 239 to the left and right sides, then to the top and bottom, and closes with the rectangle. vee1
// going right runs its apex past x2 to 25 and returns to 20; going left it stops at x2. fans1 sets
// copy mode before it looks at the direction, so a shared x still leaves that one call in the
// trace.
INSTANTIATE_TEST_SUITE_P(
    WingsVeeFans, StraightSequence,
    ::testing::Values(
        Case{"wings1 degenerate rectangle",
             belvo::wings1,
             4,
             250,
             250,
             250,
             255,
             {"line 239 239 250 250", "line 239 239 250 250", K, "line 239 239 250 255",
              "line 239 239 250 255", K, "line 239 239 250 250", "line 239 239 250 255", K,
              "rectangle 250 250 250 255"}},
        // Corners given right to left: the walks still go from the smaller
        // value up, the lines still end on the corners' own x and y.
        Case{"wings1 sides then top and bottom",
             belvo::wings1,
             2,
             10,
             20,
             4,
             26,
             {"line 239 239 10 20", "line 239 239 4 20", K, "line 239 239 10 23",
              "line 239 239 4 23", K, "line 239 239 10 26", "line 239 239 4 26", K,
              "line 239 239 4 20", "line 239 239 4 26", K, "line 239 239 7 20", "line 239 239 7 26",
              K, "line 239 239 10 20", "line 239 239 10 26", K, "rectangle 10 20 4 26"}},
        Case{"vee1 left to right",
             belvo::vee1,
             4,
             10,
             0,
             20,
             30,
             {"line 10 0 20 0", "line 10 0 20 30", "line 10 0 10 30", K, "line 15 0 20 30",
              "line 15 0 10 30", K, "line 20 0 20 30", "line 20 0 10 30", K, "line 25 0 20 30",
              "line 25 0 10 30", K, "line 20 0 20 30", "line 20 0 10 30", K}},
        Case{"vee1 right to left",
             belvo::vee1,
             4,
             20,
             0,
             10,
             30,
             {"line 20 0 10 0", "line 20 0 10 30", "line 20 0 20 30", K, "line 15 0 10 30",
              "line 15 0 20 30", K, "line 10 0 10 30", "line 10 0 20 30", K}},
        Case{"fans1 step 2",
             belvo::fans1,
             2,
             0,
             0,
             10,
             6,
             {"setwritemode 0", "line 0 0 10 6", "line 3 0 10 6", "line 6 0 10 6", "line 9 0 10 6",
              K, "line 0 0 10 6", "line 0 3 10 6", "line 0 6 10 6"}},
        Case{"fans1 left above",
             belvo::fans1,
             2,
             10,
             6,
             0,
             0,
             {"setwritemode 0", "line 10 6 0 0", "line 7 6 0 0", "line 4 6 0 0", "line 1 6 0 0", K,
              "line 10 6 0 0", "line 10 3 0 0", "line 10 0 0 0"}},
        Case{"fans1 shared x", belvo::fans1, 2, 5, 0, 5, 9, {"setwritemode 0"}}));

// Each polygon repeats its first point at the end to close the outline. The ekses figures are four
// triangles meeting at the midpoint, with a base of a quarter of the side: width 80 gives 20 for
// ekses1, height 160 gives 40 for ekses2. Width 5 still works, with base 5 / 4 = 1, but a side of
// 4 draws nothing and, unlike bows2, does not touch the fill style either.
INSTANTIATE_TEST_SUITE_P(
    Polygons, StraightSequence,
    ::testing::Values(
        Case{"poly1",
             belvo::poly1,
             1,
             300,
             100,
             300,
             200,
             {"setfillstyle 0 15", "fillpoly 4 239 239 300 100 300 200 239 239"}},
        Case{"ekses1",
             belvo::ekses1,
             9,
             100,
             200,
             20,
             40,
             {"setfillstyle 1 15", "fillpoly 4 60 120 20 40 40 40 60 120",
              "fillpoly 4 60 120 100 40 80 40 60 120", "fillpoly 4 60 120 100 200 80 200 60 120",
              "fillpoly 4 60 120 20 200 40 200 60 120"}},
        Case{"ekses2",
             belvo::ekses2,
             2,
             100,
             200,
             20,
             40,
             {"setfillstyle 2 15", "fillpoly 4 60 120 20 40 20 80 60 120",
              "fillpoly 4 60 120 100 40 100 80 60 120", "fillpoly 4 60 120 100 200 100 160 60 120",
              "fillpoly 4 60 120 20 200 20 160 60 120"}},
        Case{"ekses1 width 5: base 1",
             belvo::ekses1,
             8,
             10,
             10,
             15,
             50,
             {"setfillstyle 1 15", "fillpoly 4 12 30 10 10 11 10 12 30",
              "fillpoly 4 12 30 15 10 14 10 12 30", "fillpoly 4 12 30 15 50 14 50 12 30",
              "fillpoly 4 12 30 10 50 11 50 12 30"}},
        Case{"ekses1 width 4", belvo::ekses1, 8, 10, 10, 14, 50, {}},
        Case{"ekses2 height 4", belvo::ekses2, 8, 10, 10, 50, 14, {}}));

// With s = step + 1, one pair of sides closes in by s on each side per rectangle. In houses1 and
// houses2 the other pair slides along, in houses3 and houses4 it spreads apart. Width 30 with s =
// 5 gives widths 30, 20 and 10, and stops before 0. Width 15 gives 15, 5 and -5, so the third
// rectangle has its sides swapped. A width below s or a shared y draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Houses, StraightSequence,
    ::testing::Values(
        Case{"houses1 step 4",
             belvo::houses1,
             4,
             0,
             0,
             30,
             20,
             {"rectangle 0 0 30 20", K, "rectangle 5 5 25 25", K, "rectangle 10 10 20 30", K}},
        Case{"houses1 width lands on -s",
             belvo::houses1,
             4,
             0,
             0,
             15,
             20,
             {"rectangle 0 0 15 20", K, "rectangle 5 5 10 25", K, "rectangle 10 10 5 30", K}},
        Case{"houses2 left above",
             belvo::houses2,
             4,
             20,
             30,
             0,
             0,
             {"rectangle 20 30 0 0", K, "rectangle 15 25 -5 5", K, "rectangle 10 20 -10 10", K}},
        Case{"houses1 left below",
             belvo::houses1,
             4,
             30,
             0,
             0,
             20,
             {"rectangle 30 0 0 20", K, "rectangle 25 5 5 25", K, "rectangle 20 10 10 30", K}},
        Case{"houses3 right above",
             belvo::houses3,
             9,
             100,
             110,
             160,
             100,
             {"rectangle 100 110 160 100", K, "rectangle 110 120 150 90", K,
              "rectangle 120 130 140 80", K}},
        Case{"houses3 step 9",
             belvo::houses3,
             9,
             100,
             100,
             160,
             110,
             {"rectangle 100 100 160 110", K, "rectangle 110 90 150 120", K,
              "rectangle 120 80 140 130", K}},
        Case{"houses4 step 4",
             belvo::houses4,
             4,
             0,
             0,
             10,
             30,
             {"rectangle 0 0 10 30", K, "rectangle -5 5 15 25", K, "rectangle -10 10 20 20", K}},
        Case{"houses4 shared y", belvo::houses4, 4, 0, 7, 100, 7, {}},
        Case{"houses1 narrower than s", belvo::houses1, 4, 0, 0, 4, 100, {}}));

// Neither figure depends on step. lines2 closes a triangle with the window centre 239, 239 as its
// third corner.
INSTANTIATE_TEST_SUITE_P(
    Lines, StraightSequence,
    ::testing::Values(Case{"lines1", belvo::lines1, 3, 4, 5, 6, 7, {"line 4 5 6 7"}},
                      Case{"lines2",
                           belvo::lines2,
                           3,
                           0,
                           0,
                           478,
                           0,
                           {"line 0 0 478 0", "line 0 0 239 239", "line 478 0 239 239"}}));

// --- Butterfly ----------------------------------------------------------------

TEST(StraightButterfly, FirstPixelByDirection) {
    // Coordinates are truncated, not rounded: 119.616 becomes 119, while its mirror image 120.384
    // becomes 120. The same start point is mirrored per direction, so each row pins the sign used
    // for x and for y.
    const struct {
        int x1, y1, x2, y2;
        const char* first;
    } cases[] = {
        {100, 100, 140, 180, "putpixel 119 139 15"},  // 119.616, 139.418
        {140, 180, 100, 100, "putpixel 120 140 15"},  // 120.384, 140.582
        {140, 100, 100, 180, "putpixel 120 139 15"},
        {100, 180, 140, 100, "putpixel 119 140 15"},
    };
    for (const auto& c : cases) {
        harness::Session s;
        belvo::step = 10;
        belvo::butterfly1(c.x1, c.y1, c.x2, c.y2);
        const Lines t = harness::only(s.take_trace(), {"putpixel", "kbhit"});
        // Fatal on purpose, since the next lines index the first two entries.
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0], K);
        EXPECT_EQ(t[1], c.first) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(StraightButterfly, SixtyThreePixelsPerScaleEachAfterAPoll) {
    // Number of scales for steps 1 to 11, equal to 80 / step rounded up: step 3 gives 26.7, so 27,
    // and steps 10 and 11 both give 8. At 63 pixels per scale, with a poll for each pixel, step 1
    // leaves 2 * 63 * 80 = 10080 trace entries.
    const int scales[] = {80, 40, 27, 20, 16, 14, 12, 10, 9, 8, 8};
    for (int st = 1; st <= 11; ++st) {
        harness::Session s;
        belvo::step = static_cast<belvo::int16>(st);
        belvo::butterfly1(100, 100, 140, 180);
        const Lines t = harness::only(s.take_trace(), {"putpixel", "kbhit"});
        ASSERT_EQ(t.size(), 2u * 63 * scales[st - 1]) << "step " << st;
        // Even entries must be polls and odd ones pixels. Collecting the result in a flag reports
        // a broken order once per step instead of once per entry.
        bool alternates = true;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if ((t[i] == K) != (i % 2 == 0)) alternates = false;
        }
        EXPECT_TRUE(alternates) << "step " << st;
    }
}

// The poll comes before the check for a shared coordinate, so one kbhit remains although no pixel
// is drawn.
TEST(StraightButterfly, SharedCoordinateDrawsNothingAfterOnePoll) {
    harness::Session s;
    belvo::step = 1;
    belvo::butterfly1(100, 100, 100, 180);
    EXPECT_EQ(harness::only(s.take_trace(), {"putpixel", "kbhit"}), Lines{K});
}

// --- Frames -------------------------------------------------------------------

TEST(StraightFrames, Frame1CopyModeKeepsTheStep) {
    harness::Session s;
    belvo::step = 10;
    belvo::frame1();
    const Lines t = drawn(s);
    ASSERT_EQ(t.size(), 48u * 5);  // i = 1, 11, ... 471
    EXPECT_EQ(Lines(t.begin(), t.begin() + 5), (Lines{"line 1 1 1 478", "line 479 1 477 478",
                                                      "line 1 477 1 1", "line 479 477 478 1", K}));
    // First and last line of the final group, i = 471. The ends that run backwards are measured
    // from the far edges: 479 - 471 = 8 for x and 478 - 471 = 7 for y.
    EXPECT_EQ(t[47 * 5], "line 1 471 471 478");
    EXPECT_EQ(t[47 * 5 + 3], "line 479 7 8 1");
    // In copy mode the chosen step survives the frame; the next test covers XOR mode, where it is
    // replaced.
    EXPECT_EQ(belvo::step, 10);
    EXPECT_EQ(belvo::restart, 1);
}

TEST(StraightFrames, XorModeTakesAFineRandomStep) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        harness::Session s({.seed = seed});
        // Uses up the first number of the seeded sequence to predict the step, from 1 to 3. The
        // sequence therefore has to be restarted before each frame, or the frame would draw the
        // second number.
        const int expected = dos::rand() % 3 + 1;
        for (auto frame : {belvo::frame1, belvo::frame2}) {
            dos::srand(0);  // back to the session's seed
            belvo::writemode = 1;
            // Reset for both frames, because the first one leaves its random step behind. 10 lies
            // outside 1 to 3, so a frame that fails to replace it is caught.
            belvo::step = 10;
            frame();
            EXPECT_EQ(belvo::step, expected) << "seed " << seed;
            // Each iteration polls once. Counting from 1, frame1 goes up to 478 and frame2 up to
            // 238, so a step of 2 gives 477 / 2 + 1 = 239 and 237 / 2 + 1 = 119 polls.
            const int polls = frame == belvo::frame1 ? 477 / expected + 1 : 237 / expected + 1;
            EXPECT_EQ(count(drawn(s), "kbhit"), polls) << "seed " << seed;
        }
    }
}

TEST(StraightFrames, Frame2FirstIterationAndCount) {
    harness::Session s;
    belvo::step = 1;
    belvo::frame2();
    const Lines t = drawn(s);
    // i runs from 1 to 238 in steps of 1, each time with four lines and one poll. The lines stay
    // within separate quarters of the window, hence the limit of about half of frame1's.
    ASSERT_EQ(t.size(), 238u * 5);
    EXPECT_EQ(Lines(t.begin(), t.begin() + 5),
              (Lines{"line 1 1 1 238", "line 478 1 479 238", "line 1 478 1 240",
                     "line 478 478 479 240", K}));
    EXPECT_EQ(belvo::restart, 1);
}

// --- Line fields ----------------------------------------------------------------

TEST(StraightLineFields, Lines3WithSpacing3) {
    harness::Session s({.seed = seed_for_di(3)});
    belvo::lines3(0, 1, 479, 478);
    const Lines t = harness::only(s.take_trace(), {"line"});
    // i = 0, 3, ... 237: 80 pairs.
    ASSERT_EQ(t.size(), 160u);
    // Pairs move outward from the middle line y = 239, the lower one first. For i = 0 both lines
    // coincide, so the middle is drawn twice; this matters in XOR mode.
    EXPECT_EQ(Lines(t.begin(), t.begin() + 6),
              (Lines{"line 0 239 479 239", "line 0 239 479 239", "line 0 242 479 242",
                     "line 0 236 479 236", "line 0 245 479 245", "line 0 233 479 233"}));
    // The last pair, i = 237: 239 + 237 = 476 and 239 - 237 = 2.
    EXPECT_EQ(t[158], "line 0 476 479 476");
    EXPECT_EQ(t[159], "line 0 2 479 2");
}

TEST(StraightLineFields, Lines5WithSpacing1SpanShrinksThenGrows) {
    harness::Session s({.seed = seed_for_di(1)});
    belvo::lines5(1, 1, 479, 478);
    const Lines t = harness::only(s.take_trace(), {"line"});
    ASSERT_EQ(t.size(), 241u * 2);  // i = 0 .. 240
    EXPECT_EQ(t[0], "line 240 1 240 478");
    // At distance i from x = 240 the line runs from y = 1 + 2i to 478 - 2i. For i = 119 that is
    // 239 to 240, the shortest. For i = 120 the ends have passed each other, 241 to 238, and from
    // there the lines grow again.
    EXPECT_EQ(t[2 * 119], "line 359 239 359 240");
    EXPECT_EQ(t[2 * 119 + 1], "line 121 239 121 240");
    EXPECT_EQ(t[2 * 120], "line 360 241 360 238");
    EXPECT_EQ(t[2 * 120 + 1], "line 120 241 120 238");
}

TEST(StraightLineFields, EndWithTheUsersWriteModeAndRestart) {
    const struct {
        const char* what;
        Gen gen;
        int x1;
    } cases[] = {
        {"lines3", belvo::lines3, 0}, {"lines4", belvo::lines4, 0}, {"lines5", belvo::lines5, 1}};
    // Both modes are tried because the generator may switch the mode while it draws. What counts
    // is that the last setwritemode puts back the value held in belvo::writemode.
    for (const auto& c : cases) {
        for (int mode : {0, 1}) {
            harness::Session s;
            belvo::writemode = static_cast<belvo::int16>(mode);
            c.gen(c.x1, 1, 479, 478);
            const Lines modes = harness::only(s.take_trace(), {"setwritemode"});
            ASSERT_FALSE(modes.empty()) << c.what;
            EXPECT_EQ(modes.back(), "setwritemode " + std::to_string(mode)) << c.what;
            EXPECT_EQ(belvo::restart, 1) << c.what;
        }
    }
}

TEST(StraightLineFields, TypeAheadIsDroppedByLines4And5Only) {
    // An A typed before the call would set dshape to 1. lines3 still handles it at a poll, while
    // lines4 and lines5 throw waiting keys away, so dshape stays 0.
    const struct {
        const char* what;
        Gen gen;
        int x1;
        int dshape;
    } cases[] = {{"lines3", belvo::lines3, 0, 1},
                 {"lines4", belvo::lines4, 0, 0},
                 {"lines5", belvo::lines5, 1, 0}};
    for (const auto& c : cases) {
        harness::Session s({.keys = "A"});
        c.gen(c.x1, 1, 479, 478);
        EXPECT_EQ(belvo::dshape, c.dshape) << c.what;
    }
}

// The middle line is drawn twice: in XOR it cancels and keeps what lay there.
TEST(StraightLineFields, XorMiddleLineCancels) {
    const struct {
        const char* what;
        Gen gen;
        int x1;
        // With spacing 2 the neighbouring line lies two pixels from the middle, for example y =
        // 241 next to 239. It is drawn once and must stay lit.
        int mid_x, mid_y, next_x, next_y;  // on the middle line; on the next one
    } cases[] = {{"lines3", belvo::lines3, 0, 100, 239, 100, 241},
                 {"lines4", belvo::lines4, 0, 239, 100, 241, 100},
                 {"lines5", belvo::lines5, 1, 240, 100, 242, 100}};
    for (const auto& c : cases) {
        harness::Session s({.seed = seed_for_di(2)});
        belvo::writemode = 1;
        // The graphics library keeps its own write mode, so setting belvo::writemode alone would
        // not make the lines XOR. Both are set to match.
        bgi::setwritemode(bgi::XOR_PUT);
        c.gen(c.x1, 1, 479, 478);
        EXPECT_EQ(bgi::getpixel(c.mid_x, c.mid_y), 0u) << c.what;
        EXPECT_EQ(bgi::getpixel(c.next_x, c.next_y), 15u) << c.what;
    }
}

// No write mode is set here, yet the doubled line at x = 240 still cancels, so lines5 must switch
// to XOR by itself. In copy mode that pixel would be 15.
TEST(StraightLineFields, Lines5XorsEvenInCopyMode) {
    harness::Session s({.seed = seed_for_di(2)});
    belvo::lines5(1, 1, 479, 478);
    EXPECT_EQ(bgi::getpixel(240, 100), 0u);
    EXPECT_EQ(bgi::getpixel(242, 100), 15u);
}

// --- XOR on pixels ---------------------------------------------------------------

TEST(StraightXor, Bar2InnerCrossCancels) {
    harness::Session s;
    bgi::setwritemode(bgi::XOR_PUT);
    // Neighbouring panes share their inner sides, so the cross is drawn twice and vanishes in XOR,
    // while the outer border is drawn once and stays.
    belvo::bar2(10, 10, 30, 20);  // cross at x = 20 and y = 15
    EXPECT_EQ(bgi::getpixel(20, 12), 0u);
    EXPECT_EQ(bgi::getpixel(25, 15), 0u);
    EXPECT_EQ(bgi::getpixel(10, 12), 15u);
    EXPECT_EQ(bgi::getpixel(25, 20), 15u);
}

TEST(StraightXor, Fans1AlwaysCopies) {
    harness::Session s;
    bgi::setwritemode(bgi::XOR_PUT);
    belvo::step = 2;
    // Both fans start with the line from (0, 0) to the corner: XORed twice
    // its first pixel would vanish.
    belvo::fans1(0, 0, 10, 6);
    EXPECT_EQ(bgi::getpixel(0, 0), 15u);
}

// --- Whole-window generators and restart ---------------------------------------

TEST(StraightRestart, OnlyWholeWindowGeneratorsSetIt) {
    // The endpoints are ordinary ones inside the window, so the result depends on the generator
    // and not on a degenerate shape. The three line fields set restart although they are given the
    // same small rectangle.
    const struct {
        const char* what;
        Gen gen;
        int expected;
    } cases[] = {
        {"bar1", belvo::bar1, 0},     {"bar2", belvo::bar2, 0},       {"boxes1", belvo::boxes1, 0},
        {"boxes2", belvo::boxes2, 0}, {"boxes3", belvo::boxes3, 0},   {"bows2", belvo::bows2, 0},
        {"bows3", belvo::bows3, 0},   {"bows4", belvo::bows4, 0},     {"fans1", belvo::fans1, 0},
        {"wings1", belvo::wings1, 0}, {"vee1", belvo::vee1, 0},       {"poly1", belvo::poly1, 0},
        {"ekses1", belvo::ekses1, 0}, {"houses2", belvo::houses2, 0}, {"lines2", belvo::lines2, 0},
        {"lines3", belvo::lines3, 1}, {"lines4", belvo::lines4, 1},   {"lines5", belvo::lines5, 1}};
    for (const auto& c : cases) {
        harness::Session s;
        belvo::step = 4;
        c.gen(40, 50, 90, 120);
        EXPECT_EQ(belvo::restart, c.expected) << c.what;
    }
}

// Corners, edges, the centre and coinciding points, at every step: each
// call must end (no loop that never closes) and none but the whole-window
// generators may end the pass.
TEST(StraightRestart, DegenerateAndExtremeEndpointsAtEveryStep) {
    // Generators that set restart by design are left out, since the check inside the loop expects
    // 0 after each call. The 21 listed here run at 11 steps over 7 * 7 point pairs, 11319 calls in
    // all.
    const struct {
        const char* what;
        Gen gen;
    } gens[] = {
        {"bar1", belvo::bar1},       {"bar2", belvo::bar2},       {"boxes1", belvo::boxes1},
        {"boxes2", belvo::boxes2},   {"boxes3", belvo::boxes3},   {"bows2", belvo::bows2},
        {"bows3", belvo::bows3},     {"bows4", belvo::bows4},     {"butterfly1", belvo::butterfly1},
        {"wings1", belvo::wings1},   {"vee1", belvo::vee1},       {"fans1", belvo::fans1},
        {"poly1", belvo::poly1},     {"ekses1", belvo::ekses1},   {"ekses2", belvo::ekses2},
        {"houses1", belvo::houses1}, {"houses2", belvo::houses2}, {"houses3", belvo::houses3},
        {"houses4", belvo::houses4}, {"lines1", belvo::lines1},   {"lines2", belvo::lines2}};
    const int points[][2] = {{0, 0}, {479, 478}, {0, 478}, {479, 0}, {239, 239}, {239, 0}, {5, 5}};
    // One session serves all the calls, which keeps the sweep fast. It also means that restart is
    // never cleared in between, so the fatal check stops at the first generator that sets it.
    harness::Session s;
    for (const auto& g : gens) {
        for (int st = 1; st <= 11; ++st) {
            for (const auto& p : points) {
                for (const auto& q : points) {
                    belvo::step = static_cast<belvo::int16>(st);
                    g.gen(p[0], p[1], q[0], q[1]);
                    // Empties the trace after each call; otherwise it would grow through the whole
                    // sweep.
                    s.take_trace();
                    ASSERT_EQ(belvo::restart, 0) << g.what;
                }
            }
        }
    }
}

// --- Tile ------------------------------------------------------------------------

TEST(StraightTile, GridGeometry) {
    // The source is the middle cell, so n is odd. For n = 7 the pitch is 68, and the cell starts
    // at 3 * 68 + 1 = 205 across and 3 * 68 + 0 = 204 down. Each image is one pixel larger than
    // the pitch, 205 to 273 being 69 pixels, so neighbouring stamps overlap by one pixel. mx and
    // my share out what the grid leaves over: 478 - 7 * 68 = 2 gives a margin of 1, and 477 - 476
    // = 1 gives 0.
    const struct {
        int n;
        const char* source;
        int pitch, mx, my;
    } cases[] = {{9, "getimage 212 212 265 265", 53, 0, 0},
                 {7, "getimage 205 204 273 272", 68, 1, 0},
                 {5, "getimage 191 191 286 286", 95, 1, 1}};
    for (const auto& c : cases) {
        harness::Session s;
        belvo::tile(1, 1, 479, 478, c.n, bgi::OR_PUT);
        const Lines t = harness::only(s.take_trace(), {"getimage", "putimage"});
        ASSERT_EQ(t.size(), 1u + c.n * c.n) << "n " << c.n;
        EXPECT_EQ(t[0], c.source);
        Lines stamps;
        for (int row = 0; row < c.n; ++row) {
            for (int col = 0; col < c.n; ++col) {
                // Stamps go row by row from the top left, the middle cell included. The trailing 2
                // is the value of OR_PUT, which shows that the requested operation is passed on.
                stamps.push_back("putimage " + std::to_string(c.mx + c.pitch * col) + " " +
                                 std::to_string(c.my + c.pitch * row) + " 2");
            }
        }
        EXPECT_EQ(Lines(t.begin() + 1, t.end()), stamps) << "n " << c.n;
        EXPECT_EQ(belvo::restart, 1);
    }
}

TEST(StraightTile, CopyMakesAWallpaperOfTheMiddleCell) {
    harness::Session s;
    bgi::putpixel(212 + 10, 212 + 20, 9);  // inside the middle cell for n = 9
    bgi::putpixel(5, 5, 4);                // covered by the first stamp
    belvo::tile(1, 1, 479, 478, 9, bgi::COPY_PUT);
    EXPECT_EQ(bgi::getpixel(10, 20), 9u);
    // Column 8, row 3 of the grid: with pitch 53 and no margins, the marked pixel reappears at the
    // same offset 10, 20 inside each cell.
    EXPECT_EQ(bgi::getpixel(53 * 8 + 10, 53 * 3 + 20), 9u);
    // Copy mode overwrites the old contents, so the pixel takes the black of the matching spot in
    // the source cell.
    EXPECT_EQ(bgi::getpixel(5, 5), 0u);
}

TEST(StraightTile, XorClearsTheMiddleCell) {
    harness::Session s;
    bgi::putpixel(212 + 10, 212 + 20, 9);
    belvo::tile(1, 1, 479, 478, 9, bgi::XOR_PUT);
    // The middle cell is stamped onto itself, and equal values XOR to 0. The other cells were
    // black, so there the pattern appears unchanged.
    EXPECT_EQ(bgi::getpixel(212 + 10, 212 + 20), 0u);
    EXPECT_EQ(bgi::getpixel(10, 20), 9u);
}

TEST(StraightTile, WithoutMemoryNothingIsStampedAndThePassEnds) {
    ::setenv("BELVO_FAULTS", "malloc", 1);
    {
        harness::Session s;  // picks up the fault list
        bgi::putpixel(212 + 10, 212 + 20, 9);
        s.take_trace();
        belvo::tile(1, 1, 479, 478, 9, bgi::COPY_PUT);
        // Checks in this block are non-fatal, so a failure still reaches the cleanup below. A
        // fatal one would return early and leave the fault variable set for later tests.
        EXPECT_TRUE(harness::only(s.take_trace(), {"getimage", "putimage"}).empty());
        EXPECT_EQ(bgi::getpixel(10, 20), 0u);
        // Even without an image the generator has to set restart, or the pass would carry on as if
        // tile had been an ordinary figure.
        EXPECT_EQ(belvo::restart, 1);
    }
    ::unsetenv("BELVO_FAULTS");
    // Comes after the session has closed and the variable is removed, so that the reset no longer
    // finds the malloc fault in the environment.
    platform::reset();
}

}  // namespace
