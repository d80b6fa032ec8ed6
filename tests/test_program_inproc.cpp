// The program's routines driven in-process on the headless platform: the
// key table, the help window, gprintf, the catalogue's unknown numbers and
// the adapter services and tones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/machine.hpp"
#include "tests/support/harness.hpp"

namespace {

using harness::Config;
using harness::Session;

Config keys(const std::string& script) {
    Config c;
    c.keys = script;
    return c;
}

// Whole lines are compared, so "sound 4000" is counted only where the tone is exactly that. The
// result is unsigned, which is why the expected counts carry a u suffix.
std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The variable is held by address, not by value, so the table can be built before the session
// starts and the test still reads what the key left behind.
struct KeyCase {
    const char* keys;
    belvo::int16* var;
    int expected;
};

TEST(KeyTable, SettingKeysSetTheirVariable) {
    const KeyCase cases[] = {
        {"0", &belvo::symmetry, 0},     {"2", &belvo::symmetry, 2},   {"8", &belvo::symmetry, 8},
        {"A", &belvo::dshape, 1},       {"a", &belvo::dshape, 1},     {"B", &belvo::dshape, -1},
        {"o", &belvo::dshape, 2},       {"C", &belvo::clearflag, 1},  {"W", &belvo::writemode, 1},
        {"!", &belvo::debug, 1},        {"r", &belvo::select, 0},     {"l", &belvo::select, 17},
        {"P 8 P", &belvo::symmetry, 8}, {"P 8 P", &belvo::paused, 0},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.keys);
        Session s(keys(k.keys));
        // With shape at 17 and select at 5, the two select keys can be told apart from doing
        // nothing: r must leave 0, and l must leave the current shape, 17.
        belvo::shape = 17;
        belvo::select = 5;
        belvo::keyhit();
        EXPECT_EQ(*k.var, k.expected);
        // One call handles one key, or every key up to the end of a pause.
        EXPECT_EQ(dos::kbhit(), 0);
    }
}

// Four keys need four calls. The first two turn writemode and debug on, the last two turn the same
// flags off again, so a key that only ever set its flag to 1 would fail in the second half.
TEST(KeyTable, ToggleKeysFlipBack) {
    Session s(keys("W ! W !"));
    belvo::keyhit();
    belvo::keyhit();
    EXPECT_EQ(belvo::writemode, 1);
    EXPECT_EQ(belvo::debug, 1);
    belvo::keyhit();
    belvo::keyhit();
    EXPECT_EQ(belvo::writemode, 0);
    EXPECT_EQ(belvo::debug, 0);
}

TEST(KeyTable, UnknownKeysPeepOnceAndDropTypeAhead) {
    // An extended key arrives as 0 and a scan code: one peep, not two. Keys
    // typed ahead of an unknown one are lost with it.
    for (const char* script : {"1", "9", "z", "#200", "F1", "UP", "5 A 8"}) {
        SCOPED_TRACE(script);
        Session s(keys(script));
        belvo::keyhit();
        const auto trace = s.take_trace();
        // One peep is 4999 sound calls closed by a single nosound. Were the 0 and the scan code of
        // an extended key handled as two unknown keys, the trace would hold 9998 and 2.
        EXPECT_EQ(count(trace, "sound 4000"), 4999u);
        EXPECT_EQ(count(trace, "nosound"), 1u);
        EXPECT_EQ(dos::kbhit(), 0);
        // These are the values a session starts with. In the script "5 A 8" the 5 is the unknown
        // key; had A or 8 still been handled, dshape would be 1 or symmetry 8.
        EXPECT_EQ(belvo::dshape, 0);
        EXPECT_EQ(belvo::symmetry, 4);
    }
}

// The palette a key leaves, compared with the one before it.
using Palette = std::vector<int>;

Palette palette() {
    // The library fills in both the colours and their number, and only the first size entries are
    // copied, so the vector's length tells how many entries the palette really has.
    bgi::palettetype p;
    bgi::getpalette(&p);
    return Palette(p.colors, p.colors + p.size);
}

TEST(KeyTable, PaletteKeysReachTheirEffect) {
    // Each key has its own rule for the palette it leaves. The lambdas capture nothing, so they
    // convert to plain function pointers; they get the palette before the key, the one after it
    // and the start-up one. The plus key moves each colour up one entry, with 15 wrapping to 0,
    // and the minus key moves them down.
    const struct {
        const char* key;
        bool (*holds)(const Palette& before, const Palette& after, const Palette& saved);
    } cases[] = {
        {"+", [](const Palette& b, const Palette& a,
                 const Palette&) { return a[0] == b[15] && a[1] == b[0] && a[15] == b[14]; }},
        {"-", [](const Palette& b, const Palette& a,
                 const Palette&) { return a[0] == b[1] && a[14] == b[15] && a[15] == b[0]; }},
        {"d", [](const Palette&, const Palette& a, const Palette& saved) { return a == saved; }},
        {"M",
         [](const Palette&, const Palette& a, const Palette&) {
             // Only the range of the colours is checked, 0 to 14 in all the entries, not which
             // ones were picked.
             return std::all_of(a.begin(), a.end(), [](int c) { return c >= 0 && c <= 14; });
         }},
        {"t",
         [](const Palette&, const Palette& a, const Palette&) {
             // Two colours alternate over the whole palette: even entries equal entry 0 and odd
             // ones entry 1. The two must differ, or the picture would vanish into one colour.
             for (int i = 2; i < 16; i++)
                 if (a[i] != a[i % 2]) return false;
             return a[0] != a[1] && a[0] <= 14 && a[1] <= 14;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Session s(keys(c.key));
        // A start-up palette that differs from the one shown.
        bgi::getpalette(&belvo::pal1);
        // Changing two entries of pal1 gives the d key something to do. If pal1 equalled the
        // palette on show, a key that did nothing would pass as well.
        belvo::pal1.colors[2] = 9;
        belvo::pal1.colors[7] = 40;
        const Palette before = palette();
        const Palette saved(belvo::pal1.colors, belvo::pal1.colors + 16);
        // The rules index entries up to 15 without a check of their own, so a shorter palette has
        // to stop the test here.
        ASSERT_EQ(before.size(), 16u);
        belvo::keyhit();
        const Palette after = palette();
        ASSERT_EQ(after.size(), 16u);
        EXPECT_TRUE(c.holds(before, after, saved));
    }
}

TEST(KeyTable, SaveKeyWritesThePictureAndBeeps) {
    const std::string dir = harness::temp_dir();
    // The picture is saved under a relative name, so the working directory is changed before the
    // key is handled and the file is then looked for in that directory.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    Session s(keys("f"));
    belvo::keyhit();
    const auto tones = harness::only(s.take_trace(), {"sound", "delay", "nosound"});
    const std::vector<std::string> beep = {"sound 300", "delay 200", "nosound"};
    EXPECT_EQ(tones, beep);
    EXPECT_EQ(harness::read_file(dir + "/BELVO.PIC").size() > 21, true);
}

// A main window full of colours, so that a restoring fault shows.
void paintmainwindow() {
    // A slanting line starts on every third row and falls 40 rows across the window, with the
    // colour going round all 16: row 45 gets 15 and row 48 starts again at 0. A block put back a
    // few pixels off would therefore not match.
    for (int y = 0; y < 478; y += 3) {
        bgi::setcolor((y / 3) % 16);
        bgi::line(0, y, 478, y + 40);
    }
    // The current colour is left at 9 so that a test can see whether the help window, which draws
    // with its own colours, puts it back.
    bgi::setcolor(9);
}

// Coordinates count from the viewport, whose corner is at 1,1, so the area read is 31 to 251 by 31
// to 381 on the screen. That takes in the help window, 41 to 239 by 41 to 364, with a margin of at
// least ten pixels for its frame.
std::vector<unsigned> helparea() {
    std::vector<unsigned> px;
    for (int y = 30; y <= 380; y++)
        for (int x = 30; x <= 250; x++) px.push_back(bgi::getpixel(x, y));
    return px;
}

TEST(HelpWindow, ClosingKeysRestoreThePictureAndDoNotQuit) {
    struct Case {
        const char* key;
        int clearflag;
    };
    const Case cases[] = {{"H", 0}, {"h", 0}, {"ESC", 0}, {"Q", 0}, {"q", 0},
                          {"X", 0}, {"x", 0}, {"C", 1},   {"c", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The key arrives after the window is up: type-ahead is dropped.
        Session s(keys(std::string("@5s ") + c.key));
        paintmainwindow();
        // Painting must end before the key's time on the session's clock. Otherwise the key would
        // already be waiting when the window opens, would be dropped, and nothing would be left to
        // close the window.
        ASSERT_LT(s.now_us(), 5000000u);
        const auto before = helparea();
        // Taking the trace also empties it, so the counts below cover the calls made by helpwindow
        // and not those that painted the picture.
        s.take_trace();
        belvo::helpwindow();
        const auto trace = s.take_trace();
        EXPECT_EQ(belvo::inhelp, 0);
        EXPECT_EQ(belvo::clearflag, c.clearflag);
        EXPECT_TRUE(helparea() == before);
        // The help window sets its own colour and viewport. Both must be back as they were, or the
        // next shape would be drawn in the wrong place or colour.
        EXPECT_EQ(bgi::getcolor(), 9);
        bgi::viewporttype v;
        bgi::getviewsettings(&v);
        EXPECT_EQ(v.left, 1);
        EXPECT_EQ(v.top, 1);
        EXPECT_EQ(v.right, 479);
        EXPECT_EQ(v.bottom, 478);
        EXPECT_EQ(v.clip, 1);
        // The window was shown.
        EXPECT_EQ(count(trace, "setviewport 41 41 239 364 1"), 1u);
        EXPECT_EQ(count(trace, "outtextxy 25 15 \"Belvo's Help Window\""), 1u);
        EXPECT_EQ(count(trace, "outtextxy 15 305 \"   Q,X,ESC to quit\""), 1u);
        // Q, X and ESC only close the window here; a closegraph in the trace would mean that one
        // of them had shut down the graphics.
        EXPECT_EQ(count(trace, "closegraph"), 0u);
    }
}

TEST(HelpWindow, KeysInsideActAndOnlyTheFirstOfSeveralCounts) {
    // 8 acts inside the window; A typed together with it is dropped before
    // the next wait; H then closes.
    Session s(keys("@5s 8 A @6s H"));
    paintmainwindow();
    ASSERT_LT(s.now_us(), 5000000u);
    const auto before = helparea();
    belvo::helpwindow();
    EXPECT_EQ(belvo::symmetry, 8);
    EXPECT_EQ(belvo::dshape, 0);
    EXPECT_TRUE(helparea() == before);
}

TEST(HelpWindow, DoesNotOpenWithoutABufferForTheAreaUnderIt) {
    ::setenv("BELVO_FAULTS", "malloc", 1);
    // The fault setting is in the environment only while the session is being built, which is when
    // it is picked up. Removing it straight after keeps it from reaching later sessions.
    Session s(keys("@5s H"));
    ::unsetenv("BELVO_FAULTS");
    paintmainwindow();
    const auto before = helparea();
    s.take_trace();
    belvo::helpwindow();
    const auto trace = s.take_trace();
    EXPECT_EQ(belvo::inhelp, 0);
    EXPECT_TRUE(helparea() == before);
    // Without the buffer the user gets the same single peep as for an unknown key, and the screen
    // is neither read, cleared nor written back.
    EXPECT_EQ(count(trace, "sound 4000"), 4999u);
    EXPECT_TRUE(harness::only(trace, {"getimage", "putimage", "clearviewport"}).empty());
}

TEST(State, ResetForgetsTheTimeThePanelShows) {
    Session s;
    // A clock already shown is erased in black before the new time is drawn.
    belvo::currenttime(1);
    belvo::currenttime(1);
    // The trace holds both calls. The first has no old time to erase and the second has one, which
    // makes exactly one change to black.
    EXPECT_EQ(count(harness::only(s.take_trace(), {"setcolor"}), "setcolor 0"), 1u);
    belvo::resetstate();
    belvo::currenttime(1);
    EXPECT_EQ(count(harness::only(s.take_trace(), {"setcolor"}), "setcolor 0"), 0u);
}

TEST(Gprintf, FormatsAndCutsLongTexts) {
    Session s;
    EXPECT_EQ(belvo::gprintf(14, 120, "%s", "Wed Feb 13 09:05"), 16);
    EXPECT_EQ(belvo::gprintf(3, 4, "%d-%c", 42, 'z'), 4);
    const std::string longtext(200, 'a');
    // The return value is the length of the text drawn, not of the text asked for: 200 characters
    // go in, 139 are drawn and 139 is returned.
    EXPECT_EQ(belvo::gprintf(0, 0, "%s", longtext.c_str()), 139);
    const auto text = harness::only(s.take_trace(), {"outtextxy"});
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0], "outtextxy 14 120 \"Wed Feb 13 09:05\"");
    EXPECT_EQ(text[1], "outtextxy 3 4 \"42-z\"");
    EXPECT_EQ(text[2], "outtextxy 0 0 \"" + std::string(139, 'a') + "\"");
}

TEST(Catalogue, NumbersOutsideItDrawNothing) {
    // Valid numbers run from 1 to 45, so 0 and 46 are the nearest ones outside, and -32768 is the
    // lowest value an int16 can hold.
    for (int n : {0, 46, -1, 1000, -32768}) {
        SCOPED_TRACE(n);
        Session s;
        belvo::shape = static_cast<belvo::int16>(n);
        belvo::step = 3;
        belvo::drawshape(10, 20, 200, 300);
        EXPECT_TRUE(s.take_trace().empty());
    }
}

TEST(Catalogue, PassesTheImagePointsThrough) {
    Session s;
    belvo::shape = 31;
    belvo::drawshape(10, 20, 200, 300);
    EXPECT_EQ(harness::only(s.take_trace(), {"line"}),
              std::vector<std::string>{"line 10 20 200 300"});
    // The whole-window line fields get the window rectangle, not the points.
    belvo::shape = 33;
    belvo::drawshape(10, 20, 200, 300);
    const auto lines = harness::only(s.take_trace(), {"line"});
    ASSERT_FALSE(lines.empty());
    // The line starts at 0 although the window's left edge is 1, because these fields are handed
    // mwleft - 1. The points 10,20 and 200,300 play no part.
    EXPECT_EQ(lines[0], "line 0 239 479 239");
    EXPECT_EQ(belvo::restart, 1);
}

// Each shape number draws with the routine its name in routinenames says:
// the same calls as that routine called directly, at the points and with
// the pass's values drawshape gives it.
TEST(Catalogue, EachNumberDrawsWithTheRoutineItNames) {
    using belvo::mwbottom, belvo::mwleft, belvo::mwright, belvo::mwtop;
    using Draw = std::function<void(int, int, int, int)>;
    // The side length is captured by value because the inner lambda outlives this call. It ignores
    // the image points, tiles the whole window and reads step only when it runs, so a step of 3
    // passes 3.
    const auto tile = [](int n) {
        return [n](int, int, int, int) {
            belvo::tile(mwleft, mwtop, mwright, mwbottom, n, belvo::step % 5);
        };
    };
    // Routines that take the four points go in as they are. The others are wrapped to supply what
    // drawshape gives them: the window rectangle, fewer points, or randfloat, which is read at the
    // call and not when this table is built.
    const std::map<std::string, Draw> routines = {
        {"bar1", belvo::bar1},
        {"bar2", belvo::bar2},
        {"bows2", belvo::bows2},
        {"bows3", belvo::bows3},
        {"bows4", belvo::bows4},
        {"boxes1", belvo::boxes1},
        {"boxes2", belvo::boxes2},
        {"boxes3", belvo::boxes3},
        {"butterfly1", belvo::butterfly1},
        {"circles1", belvo::circles1},
        {"circles2",
         [](int a, int b, int c, int d) { belvo::circles2(a, b, c, d, belvo::randfloat); }},
        {"circles3",
         [](int a, int b, int c, int d) { belvo::circles3(a, b, c, d, belvo::randfloat); }},
        {"curve1", belvo::curve1},
        {"ekses1", belvo::ekses1},
        {"ekses2", belvo::ekses2},
        {"ellipses1", belvo::ellipses1},
        {"ellipses2", belvo::ellipses2},
        {"ellipses3", belvo::ellipses3},
        {"ellipses4", belvo::ellipses4},
        {"ellipses5", belvo::ellipses5},
        {"ellipses6", belvo::ellipses6},
        {"ellipses7", belvo::ellipses7},
        {"ellipses8", belvo::ellipses8},
        {"fans1", belvo::fans1},
        {"frame1", [](int, int, int, int) { belvo::frame1(); }},
        {"frame2", [](int, int, int, int) { belvo::frame2(); }},
        {"houses1", belvo::houses1},
        {"houses2", belvo::houses2},
        {"houses3", belvo::houses3},
        {"houses4", belvo::houses4},
        {"lines1", belvo::lines1},
        {"lines2", belvo::lines2},
        {"lines3", [](int, int, int, int) { belvo::lines3(mwleft - 1, mwtop, mwright, mwbottom); }},
        {"lines4", [](int, int, int, int) { belvo::lines4(mwleft - 1, mwtop, mwright, mwbottom); }},
        {"lines5", [](int, int, int, int) { belvo::lines5(mwleft, mwtop, mwright, mwbottom); }},
        {"poly1", [](int, int y1, int x2, int y2) { belvo::poly1(x2, y1, x2, y2); }},
        {"stars1", [](int a, int b, int c, int d) { belvo::stars1(a, b, c, d, belvo::randfloat); }},
        {"streaks1", belvo::streaks1},
        {"streaks2", [](int x1, int y1, int x2, int) { belvo::streaks2(x1, y1, x2); }},
        {"streaks3", [](int x1, int y1, int, int y2) { belvo::streaks3(x1, y1, y2); }},
        {"vee1", belvo::vee1},
        {"wings1", belvo::wings1},
        {"tile 9x9", tile(9)},
        {"tile 7x7", tile(7)},
        {"tile 5x5", tile(5)},
    };
    // What a pass draws from the same start, through the catalogue or not.
    const auto drawn = [](int number, const Draw& draw) {
        // A new session for each run gives both ways of drawing the same start. The globals are
        // set after it is built and before the draw, since they are inputs of the routines.
        Session s;
        belvo::shape = static_cast<belvo::int16>(number);
        belvo::step = 3;
        belvo::randfloat = 1.25f;
        draw(40, 60, 300, 200);
        return s.take_trace();
    };
    // Entry 0 is an empty name that keeps the numbers equal to the indexes, so 46 entries make 45
    // shapes.
    ASSERT_EQ(std::size(belvo::routinenames), 46u);
    EXPECT_STREQ(belvo::routinenames[0], "");
    std::set<std::vector<std::string>> distinct;
    for (int n = 1; n < 46; ++n) {
        SCOPED_TRACE(n);
        const auto routine = routines.find(belvo::routinenames[n]);
        ASSERT_NE(routine, routines.end()) << belvo::routinenames[n];
        const auto through_catalogue = drawn(n, belvo::drawshape);
        EXPECT_EQ(through_catalogue, drawn(n, routine->second)) << belvo::routinenames[n];
        distinct.insert(through_catalogue);
    }
    // No two routines draw alike, so none can stand in for another above.
    EXPECT_EQ(distinct.size(), 45u);
}

// Where the platform is told the main window is (what --picture-only
// shows) is where start-up puts it.
TEST(Layout, SetupPutsTheMainWindowWhereTheProgramSaysItIs) {
    Session s(keys("@1s ENTER @2s ESC"));
    // Zeroing the window's edges first makes the comparison mean something: they can only match
    // mainwindow if start-up sets them.
    belvo::mwleft = belvo::mwtop = belvo::mwright = belvo::mwbottom = 0;
    ASSERT_EQ(s.run_main(), 0);
    const belvo::windowrect& w = belvo::mainwindow;
    EXPECT_EQ(belvo::mwleft, w.left);
    EXPECT_EQ(belvo::mwtop, w.top);
    EXPECT_EQ(belvo::mwright, w.right);
    EXPECT_EQ(belvo::mwbottom, w.bottom);
}

TEST(Exit, StatusesWithoutAMessageOnlyBeep) {
    // 0 with the debug flag off prints nothing and gives no beep; a status
    // outside 0..6 beeps and prints nothing.
    const struct {
        int status;
        bool beep;
    } cases[] = {{0, false}, {7, true}, {-1, true}, {255, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Session s;
        testing::internal::CaptureStdout();
        // None of the cases uses -1000, so a bombout that returned without throwing would fail the
        // status check below.
        int status = -1000;
        try {
            belvo::bombout(c.status);
        } catch (const platform::ProcessExit& e) {
            status = e.status;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status, c.status);
        const auto tones = harness::only(s.take_trace(), {"sound", "delay", "nosound"});
        const std::vector<std::string> beep = {"sound 500", "delay 100", "nosound"};
        // The silent case looks for sound alone, so a delay or a nosound on the way out is
        // allowed.
        if (c.beep)
            EXPECT_EQ(tones, beep);
        else
            EXPECT_TRUE(harness::only(tones, {"sound"}).empty());
    }
}

TEST(Adapter, IsvgaAcceptsOnlyVgaDisplayCodes) {
    const struct {
        int code;
        int vga;
    } cases[] = {{8, 1}, {7, 1}, {0, 0},    {1, 0},    {2, 0},   {4, 0},
                 {5, 0}, {6, 0}, {0x0A, 0}, {0x0C, 0}, {0xFF, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Config cfg;
        cfg.adapter = c.code;
        cfg.graphics = false;
        Session s(cfg);
        EXPECT_EQ(belvo::isvga(), c.vga);
    }
}

TEST(Adapter, BorderBlankingAndTones) {
    Session s;
    // Of 0x101 only the low part reaches the adapter, hence "overscan 1" in the trace.
    belvo::overscan(0x101);
    belvo::screenoff();
    // A second screenoff is passed on like the first; the adapter routines do not remember the
    // state and skip repeats.
    belvo::screenoff();
    belvo::screenon();
    belvo::beepme(500, 100);
    // A length of 0 still goes through the whole sequence, so the tone is switched on and off
    // again with "delay 0" between.
    belvo::beepme(440, 0);
    const std::vector<std::string> expected = {
        "overscan 1", "screenoff", "screenoff", "screenon", "sound 500",
        "delay 100",  "nosound",   "sound 440", "delay 0",  "nosound",
    };
    EXPECT_EQ(harness::only(s.take_trace(),
                            {"overscan", "screenoff", "screenon", "sound", "delay", "nosound"}),
              expected);
}

}  // namespace
