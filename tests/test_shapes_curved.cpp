// The curved generators, checked through the call trace: the primitives
// they draw in order, the poll points between them, and the single-
// precision rounding that places their dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/belvo.hpp"
#include "tests/support/harness.hpp"

namespace {

using Lines = std::vector<std::string>;

const char* const K = "kbhit 0";

Lines drawn(harness::Session& s) {
    return harness::only(s.take_trace(),
                         {"circle", "ellipse", "line", "rectangle", "putpixel", "kbhit"});
}

std::string join(const Lines& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// One primitive per element, each followed by a poll.
Lines each_polled(const Lines& prims) {
    Lines out;
    for (const auto& p : prims) {
        out.push_back(p);
        out.push_back(K);
    }
    return out;
}

Lines circles_at(int x, int y, const std::vector<int>& radii) {
    Lines out;
    for (int r : radii)
        out.push_back("circle " + std::to_string(x) + " " + std::to_string(y) + " " +
                      std::to_string(r));
    return out;
}

std::string arc(int cx, int cy, int st, int en, int xr, int yr) {
    std::ostringstream o;
    o << "ellipse " << cx << " " << cy << " " << st << " " << en << " " << xr << " " << yr;
    return o.str();
}

// Splits "name a b c ..." into its integer arguments.
std::vector<int> args(const std::string& line) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<int> v;
    for (int n; in >> n;) v.push_back(n);
    return v;
}

// --- Circles -------------------------------------------------------------------

TEST(Circles, Circles1RadiiPerStepEachPolled) {
    const struct {
        int step;
        std::vector<int> radii;
    } cases[] = {{5, {1}},       {10, {1}},      {1, {2, 0}},   {6, {2, 0}},
                 {11, {2, 0}},   {2, {3, 1}},    {7, {3, 1}},   {3, {4, 2, 0}},
                 {8, {4, 2, 0}}, {4, {5, 3, 1}}, {9, {5, 3, 1}}};
    harness::Session s;
    for (const auto& c : cases) {
        belvo::step = static_cast<belvo::int16>(c.step);
        // Odd sums: the centre is rounded down.
        belvo::circles1(3, 10, 8, 21);
        EXPECT_EQ(join(drawn(s)), join(each_polled(circles_at(5, 15, c.radii))))
            << "step " << c.step;
    }
}

TEST(Circles, RingsFollowSinglePrecisionSpacing) {
    const struct {
        bool third;  // circles3, else circles2
        int step;
        float rfloat;
        std::vector<int> radii;
    } cases[] = {
        {false, 3, 0.001f, {9, 7, 6, 5, 4, 3, 2, 1, 0}},
        {false, 4, 3.001f, {6, 1}},
        {false, 1, 1.001f, {7, 4, 2, 0}},
        {true, 3, 0.001f, {3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {true, 3, 3.001f, {3}},
        // The spacing rounds to exactly 1.5 and 0.5 in single precision;
        // unrounded, it would drop a whole radius early.
        {false, 3, std::nextafter(0.5f, 1.0f), {9, 7, 6, 4, 3, 1, 0}},
        {true, 2, 0.3f, {5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0}},
    };
    harness::Session s;
    for (const auto& c : cases) {
        belvo::step = static_cast<belvo::int16>(c.step);
        if (c.third)
            belvo::circles3(100, 60, 120, 80, c.rfloat);
        else
            belvo::circles2(100, 60, 120, 80, c.rfloat);
        const Lines rings = harness::only(drawn(s), {"circle", "kbhit"});
        EXPECT_EQ(join(rings), join(each_polled(circles_at(110, 70, c.radii))))
            << (c.third ? "circles3" : "circles2") << " step " << c.step << " rfloat " << c.rfloat;
    }
}

TEST(Circles, Circles3ConnectorsBySymmetryBeforeTheRings) {
    // Centre (101, 60); mirrored centres at 479 - 101 = 378 and 478 - 60 = 418.
    const struct {
        int symmetry;
        Lines lines;
    } cases[] = {
        {0, {"line 101 60 239 239"}},
        {2, {"line 101 60 378 60", "line 101 60 239 239"}},
        {4,
         {"line 101 60 101 418", "line 378 60 378 418", "line 101 60 378 60",
          "line 101 60 239 239"}},
        {8,
         {"line 101 60 101 418", "line 378 60 378 418", "line 101 60 378 60",
          "line 101 60 239 239"}},
        {3, {}},
    };
    harness::Session s;
    belvo::step = 3;
    for (const auto& c : cases) {
        belvo::symmetry = static_cast<belvo::int16>(c.symmetry);
        belvo::circles3(100, 50, 103, 70, 3.001f);
        Lines want = c.lines;
        want.push_back("circle 101 60 3");
        want.push_back(K);
        EXPECT_EQ(join(drawn(s)), join(want)) << "symmetry " << c.symmetry;
    }
}

TEST(Circles, Circles3ReadsSymmetryAtEachCall) {
    // The key arrives at the first ring's poll: that call's lines were drawn
    // with symmetry 4, the next call's follow the new setting.
    harness::Session s({.keys = "2"});
    belvo::symmetry = 4;
    belvo::step = 3;
    belvo::circles3(100, 50, 103, 70, 3.001f);
    EXPECT_EQ(harness::only(s.take_trace(), {"line"}).size(), 4u);
    EXPECT_EQ(belvo::symmetry, 2);
    belvo::circles3(100, 50, 103, 70, 3.001f);
    EXPECT_EQ(harness::only(s.take_trace(), {"line"}).size(), 2u);
}

// --- Ellipses --------------------------------------------------------------------

TEST(Ellipses, NestedFamilyFromOneRectangle) {
    // (100, 100)-(120, 200), step 2: centre (110, 150), radii (10, 50), k 4, q 1.
    Lines e4;
    for (int i = 0; i < 13; ++i) e4.push_back(arc(110, 150, 270, 360, 10 + 4 * i, 50 - 4 * i));
    const struct {
        const char* name;
        void (*gen)(int, int, int, int);
        Lines arcs;
    } cases[] = {
        {"ellipses1",
         belvo::ellipses1,
         {arc(110, 150, 0, 360, 10, 4), arc(110, 150, 0, 360, 6, 8), arc(110, 150, 0, 360, 2, 12)}},
        {"ellipses2",
         belvo::ellipses2,
         {arc(110, 150, 270, 360, 10, 50), arc(110, 150, 270, 360, 6, 46),
          arc(110, 150, 270, 360, 2, 42)}},
        {"ellipses3",
         belvo::ellipses3,
         {arc(110, 150, 270, 360, 10, 50), arc(110, 150, 270, 360, 6, 54),
          arc(110, 150, 270, 360, 2, 58)}},
        {"ellipses4", belvo::ellipses4, e4},
    };
    harness::Session s;
    belvo::step = 2;
    for (const auto& c : cases) {
        c.gen(100, 100, 120, 200);
        EXPECT_EQ(join(drawn(s)), join(each_polled(c.arcs))) << c.name;
    }
}

TEST(Ellipses, Ellipses1HalfWidthFromTheFirstPoint) {
    harness::Session s;
    belvo::step = 2;
    belvo::ellipses1(121, 100, 100, 200);
    EXPECT_EQ(args(harness::only(s.take_trace(), {"ellipse"}).at(0))[4], 11);
    belvo::ellipses1(100, 200, 121, 100);
    EXPECT_EQ(args(harness::only(s.take_trace(), {"ellipse"}).at(0))[4], 10);
    // Half width below step: nothing.
    belvo::step = 6;
    belvo::ellipses1(100, 100, 110, 200);
    EXPECT_TRUE(drawn(s).empty());
}

TEST(Ellipses, ArcsFaceTheSecondPoint) {
    // From (200, 200) toward each quadrant; the last row shares a column.
    const struct {
        int x2, y2;
        int q2[2], q5[2], odd[2], even[2];  // ellipses2..4, 5, 6 odd step, 6 even step
    } cases[] = {
        {260, 280, {270, 360}, {225, 405}, {225, 315}, {135, 225}},
        {140, 280, {180, 270}, {135, 315}, {225, 315}, {315, 405}},
        {140, 120, {90, 180}, {45, 225}, {45, 135}, {315, 405}},
        {260, 120, {0, 90}, {-45, 135}, {45, 135}, {135, 225}},
    };
    harness::Session s;
    for (const auto& c : cases) {
        const auto first = [&](void (*gen)(int, int, int, int), int st) {
            belvo::step = static_cast<belvo::int16>(st);
            gen(200, 200, c.x2, c.y2);
            const auto v = args(harness::only(s.take_trace(), {"ellipse"}).at(0));
            return std::vector<int>{v[2], v[3]};
        };
        const std::string at = std::to_string(c.x2) + "," + std::to_string(c.y2);
        for (auto gen : {belvo::ellipses2, belvo::ellipses3, belvo::ellipses4})
            EXPECT_EQ(first(gen, 2), (std::vector<int>{c.q2[0], c.q2[1]})) << at;
        EXPECT_EQ(first(belvo::ellipses5, 2), (std::vector<int>{c.q5[0], c.q5[1]})) << at;
        EXPECT_EQ(first(belvo::ellipses6, 3), (std::vector<int>{c.odd[0], c.odd[1]})) << at;
        EXPECT_EQ(first(belvo::ellipses6, 2), (std::vector<int>{c.even[0], c.even[1]})) << at;
    }
    // Points on one column or one row: nothing from any of them.
    for (auto gen : {belvo::ellipses2, belvo::ellipses3, belvo::ellipses4, belvo::ellipses5,
                     belvo::ellipses6}) {
        gen(200, 200, 200, 300);
        gen(200, 200, 300, 200);
    }
    EXPECT_TRUE(drawn(s).empty());
}

TEST(Ellipses, Ellipses6ShrinksAndGrowsByTwoPercent) {
    harness::Session s;
    belvo::step = 1;
    // Radii (100, 75): 25 arcs from (100, 75) to (51, 100).
    belvo::ellipses6(0, 0, 200, 150);
    Lines got = drawn(s);
    const Lines arcs = harness::only(got, {"ellipse"});
    ASSERT_EQ(arcs.size(), 25u);
    EXPECT_EQ(arcs.front(), arc(100, 75, 225, 315, 100, 75));
    EXPECT_EQ(arcs[1], arc(100, 75, 225, 315, 97, 76));
    EXPECT_EQ(arcs[2], arc(100, 75, 225, 315, 95, 77));
    EXPECT_EQ(arcs.back(), arc(100, 75, 225, 315, 51, 100));
    EXPECT_EQ(got.size(), 50u);  // each arc polled

    // (100, 30): 30 is not above half the larger radius.
    belvo::ellipses6(0, 0, 200, 60);
    EXPECT_TRUE(drawn(s).empty());
    // (1, 1): one arc.
    belvo::ellipses6(10, 10, 12, 12);
    EXPECT_EQ(harness::only(drawn(s), {"ellipse"}).size(), 1u);
    // 50 goes to 48: 0.98 as a double lies just below it.
    belvo::ellipses6(0, 0, 100, 60);
    EXPECT_EQ(args(harness::only(drawn(s), {"ellipse"}).at(1))[4], 48);
}

TEST(Ellipses, Ellipses6MatchesTheExactProducts) {
    if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no 64-bit mantissa";
    // Every radius update against the product and quotient with 0.98 as a
    // double, formed with a 64-bit mantissa.
    const long double f = 0.98;
    const struct {
        int x2, y2;
    } boxes[] = {{200, 150}, {478, 300}, {300, 478}, {98, 98}, {200, 160}, {14, 10}};
    harness::Session s;
    belvo::step = 1;
    for (const auto& b : boxes) {
        belvo::ellipses6(0, 0, b.x2, b.y2);
        const Lines arcs = harness::only(drawn(s), {"ellipse"});
        ASSERT_FALSE(arcs.empty()) << b.x2 << "," << b.y2;
        for (size_t i = 1; i < arcs.size(); ++i) {
            const auto prev = args(arcs[i - 1]), cur = args(arcs[i]);
            EXPECT_EQ(cur[4], static_cast<int>(std::trunc(prev[4] * f))) << arcs[i - 1];
            EXPECT_EQ(cur[5], static_cast<int>(std::trunc(prev[5] / f))) << arcs[i - 1];
        }
    }
}

TEST(Ellipses, CornerClusters) {
    harness::Session s;
    belvo::step = 1;
    belvo::ellipses7(10, 20, 30, 40);
    const char* corners[] = {"10 20", "10 40", "30 40", "30 20"};
    Lines want;
    for (const char* r : {"1 1", "1 2", "2 1"})
        for (const char* p : corners) want.push_back(std::string("ellipse ") + p + " 0 360 " + r);
    want.push_back(K);
    EXPECT_EQ(join(drawn(s)), join(want));

    for (bool frame : {false, true}) {
        belvo::step = 10;
        (frame ? belvo::ellipses8 : belvo::ellipses7)(10, 20, 30, 40);
        const Lines got = drawn(s);
        int ellipses = 0, largest = 0;
        for (const auto& l : harness::only(got, {"ellipse"})) {
            ++ellipses;
            const auto v = args(l);
            largest = std::max({largest, v[4], v[5]});
        }
        EXPECT_EQ(ellipses, 120);
        EXPECT_EQ(largest, 20);
        // Twelve ellipses, the rectangle for ellipses8, then the poll, per turn.
        for (size_t i = 0, turn = frame ? 14 : 13; i < got.size(); i += turn) {
            ASSERT_EQ(got[i + turn - 1], K) << "line " << i;
            if (frame) {
                EXPECT_EQ(got[i + 12], "rectangle 10 20 30 40");
            }
        }
        EXPECT_EQ(harness::only(got, {"rectangle"}).size(), frame ? 10u : 0u);
        EXPECT_EQ(harness::only(got, {"kbhit"}).size(), 10u);
    }
}

// --- Streaks ----------------------------------------------------------------------

TEST(Streaks, CentresAlongThePath) {
    const struct {
        int gen;   // 1, 2 or 3
        int step;  // radius; step % 3 + 1 is the spacing
        int a, b, c, d;
        std::vector<std::pair<int, int>> centres;
    } cases[] = {
        // d = 3: nine in the loop, the last where it stopped.
        {1,
         2,
         0,
         0,
         100,
         30,
         {{0, 0},
          {3, 3},
          {6, 6},
          {9, 9},
          {12, 12},
          {15, 15},
          {18, 18},
          {21, 21},
          {24, 24},
          {27, 27},
          {30, 30}}},
        // Heading up and left, stopping near the second point's row.
        {1, 5, 100, 100, 0, 94, {{100, 100}, {97, 97}, {94, 94}}},
        // One column: one circle at the first point.
        {1, 3, 50, 50, 50, 200, {{50, 50}}},
        {2, 2, 10, 40, 20, 0, {{10, 40}, {13, 40}, {16, 40}, {19, 40}}},
        {2, 2, 20, 40, 10, 0, {{20, 40}, {17, 40}, {14, 40}, {11, 40}}},
        {2, 2, 10, 40, 22, 0, {{10, 40}, {13, 40}, {16, 40}, {19, 40}, {22, 40}}},
        {2, 2, 10, 40, 19, 0, {}},
        {3, 2, 40, 10, 20, 0, {{40, 10}, {40, 13}, {40, 16}, {40, 19}}},
        {3, 2, 40, 22, 10, 0, {{40, 22}, {40, 19}, {40, 16}, {40, 13}, {40, 10}}},
        {3, 2, 40, 10, 19, 0, {}},
    };
    harness::Session s;
    for (const auto& c : cases) {
        belvo::step = static_cast<belvo::int16>(c.step);
        Lines want;
        for (const auto& [x, y] : c.centres)
            want.push_back("circle " + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(c.step));
        if (c.gen == 1) {
            belvo::streaks1(c.a, c.b, c.c, c.d);
            // Every loop circle is polled; the closing one is not.
            Lines polled = each_polled(want);
            polled.pop_back();
            EXPECT_EQ(join(drawn(s)), join(polled)) << "streaks1 " << c.a << "," << c.b;
        } else {
            (c.gen == 2 ? belvo::streaks2 : belvo::streaks3)(c.a, c.b, c.c);
            EXPECT_EQ(join(drawn(s)), join(each_polled(want)))
                << "streaks" << c.gen << " " << c.a << "," << c.b << " " << c.c;
        }
    }
}

TEST(Streaks, Streaks1SpacingOneReachesTheNearerRow) {
    harness::Session s;
    belvo::step = 3;  // d = 1
    belvo::streaks1(0, 0, 100, 30);
    const Lines circles = harness::only(s.take_trace(), {"circle"});
    ASSERT_EQ(circles.size(), 31u);
    EXPECT_EQ(circles[29], "circle 29 29 3");
    EXPECT_EQ(circles[30], "circle 30 30 3");
}

// --- Stars -------------------------------------------------------------------------

TEST(Stars, FirstRingWritesInOrder) {
    harness::Session s;
    bgi::setcolor(9);
    belvo::step = 1;
    belvo::stars1(90, 90, 110, 110, 1.001f);
    const Lines got = drawn(s);
    const int pts[28][2] = {{100, 105}, {100, 105}, {100, 95},  {100, 95},  {102, 104}, {97, 104},
                            {97, 95},   {102, 95},  {104, 102}, {95, 102},  {95, 97},   {104, 97},
                            {105, 99},  {95, 99},   {95, 100},  {105, 100}, {104, 97},  {95, 97},
                            {95, 102},  {104, 102}, {102, 95},  {97, 95},   {97, 104},  {102, 104},
                            {100, 95},  {99, 95},   {99, 105},  {100, 105}};
    Lines want;
    for (int i = 0; i < 28; ++i) {
        if (i % 4 == 0) want.push_back(K);  // the poll comes before each angle
        want.push_back("putpixel " + std::to_string(pts[i][0]) + " " + std::to_string(pts[i][1]) +
                       " 9");
    }
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(join(Lines(got.begin(), got.begin() + 35)), join(want));
}

TEST(Stars, InnermostRingsTruncateTowardZero) {
    // Centre (0, 0): the rings of radius 0.5 and 0 have offsets of at most
    // half a pixel, which truncate to 0 on both sides (never to -1).
    harness::Session s;
    belvo::step = 1;
    belvo::stars1(0, 0, 0, 0, 3.001f);
    const Lines dots = harness::only(s.take_trace(), {"putpixel"});
    ASSERT_GE(dots.size(), 48u);
    for (size_t i = dots.size() - 48; i < dots.size(); ++i)
        EXPECT_EQ(dots[i], "putpixel 0 0 15") << "write " << i;
}

TEST(Stars, ManyRingsStayWithinTheirRadius) {
    // The smallest float parameter turns each ring by about 524 radians;
    // the dots still lie within the first radius, 6 or 7 angles a ring.
    harness::Session s;
    belvo::step = 11;
    belvo::stars1(200, 200, 200, 200, 0.001f);
    const Lines got = drawn(s);
    const auto polls = harness::only(got, {"kbhit"}).size();
    EXPECT_GE(polls, 6u * 111);
    EXPECT_LE(polls, 7u * 111);
    const Lines dots = harness::only(got, {"putpixel"});
    EXPECT_EQ(dots.size(), 4 * polls);
    for (const auto& d : dots) {
        const auto v = args(d);
        ASSERT_LE(std::abs(v[0] - 200), 55) << d;
        ASSERT_LE(std::abs(v[1] - 200), 55) << d;
    }
}

// --- Curve ---------------------------------------------------------------------------

TEST(Curve, RaysEveryTenthPointFromTheFirst) {
    harness::Session s;
    bgi::setcolor(6);
    belvo::curve1(100, 100, 301, 200);
    const Lines got = drawn(s);
    // 151 points: a poll and four primitives each.
    ASSERT_EQ(got.size(), 151u * 5);
    for (size_t p = 0; p < 151; ++p) {
        ASSERT_EQ(got[p * 5], K) << "point " << p;
        const char* prim = p % 10 == 0 ? "line " : "putpixel ";
        for (size_t j = 1; j <= 4; ++j)
            ASSERT_EQ(got[p * 5 + j].rfind(prim, 0), 0u) << "point " << p << ": " << got[p * 5 + j];
    }
    // Centre (200.5, 150) with rx 100.5, ry 50: rays end at (200, 150).
    EXPECT_EQ(join(Lines(got.begin() + 1, got.begin() + 5)),
              join({"line 238 200 200 150", "line 162 200 200 150", "line 162 100 200 150",
                    "line 238 100 200 150"}));
    // The last point lies a hair below the centre's row: cy + sy stays on it,
    // cy - sy truncates to the row above.
    EXPECT_EQ(join(Lines(got.end() - 4, got.end())),
              join({"line 293 150 200 150", "line 107 150 200 150", "line 107 149 200 150",
                    "line 293 149 200 150"}));
    // Dots take the colour read at the start.
    EXPECT_EQ(args(got[11])[2], 6);
}

TEST(Curve, SharedColumnDrawsOnTheCentreColumn) {
    harness::Session s;
    belvo::curve1(150, 100, 150, 300);
    for (const auto& l : harness::only(s.take_trace(), {"line", "putpixel"})) {
        const auto v = args(l);
        ASSERT_EQ(v[0], 150) << l;
        if (l.rfind("line", 0) == 0) {
            ASSERT_EQ(v[2], 150) << l;
        }
    }
}

// --- Whole program -------------------------------------------------------------------

TEST(CurvedShapes, EachRunsLockedAtEverySymmetryAndWriteMode) {
    // Symmetry 4 with COPY_PUT, then 8 and 2 with XOR_PUT, then 0 with COPY_PUT.
    const int shapes[] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 37, 38, 39};
    std::vector<harness::RunResult> results(std::size(shapes));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(shapes); ++i) {
        runs.emplace_back([&, i] {
            results[i] = harness::run_belvo(
                {"--headless", "--seed", std::to_string(i + 3), "--timeout", "400", "--keys",
                 "ENTER @30s 8 W @60s 2 @120s 0 W @180s X", std::to_string(shapes[i])});
        });
    }
    for (auto& t : runs) t.join();
    for (size_t i = 0; i < std::size(shapes); ++i)
        EXPECT_EQ(results[i].status, 0) << "shape " << shapes[i] << "\n"
                                        << results[i].out << results[i].err;
}

}  // namespace
