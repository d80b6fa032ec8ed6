// The program end to end: the belvo executable run headless with scripted
// keys, judged by its exit status, standard output and call trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.hpp"

namespace {

// One finished run as the tests see it. The status starts at -1, which no test expects, and the
// trace holds one recorded call per entry, such as "getch 27" or "closegraph".
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> trace;
    std::string dir;
};

// getline drops the newline and adds no empty entry for a closing one: "a\nb\n" gives two lines
// and an empty text gives none. The dump test counts on this when it asks for exactly 14 lines.
std::vector<std::string> splitlines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sets an environment variable for the runs of one test.
class Env {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. The 1 makes setenv replace a value that is already there.
    Env(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    // Removes the variable rather than putting back an earlier value.
    ~Env() { ::unsetenv(name_); }
    // A copy would unset the variable at its own end while the first object still needs it.
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

  private:
    const char* name_;
};

// Runs the program once in a fresh directory and gathers what it left. The seed is fixed at 1. The
// extra arguments go last, so a shape number such as "31" ends the command line and a test can
// follow the 300 second timeout with its own.
Outcome belvo(const std::string& keys, std::vector<std::string> extra = {}) {
    Outcome r;
    r.dir = harness::temp_dir();
    std::vector<std::string> args = {"--headless",     "--seed",    "1",  "--trace",
                                     r.dir + "/trace", "--timeout", "300"};
    // Without keys the option is left out altogether instead of being passed with an empty script.
    if (!keys.empty()) {
        args.push_back("--keys");
        args.push_back(keys);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const harness::RunResult res = harness::run_belvo(args, r.dir);
    r.status = res.status;
    r.out = res.out;
    r.err = res.err;
    // The trace can only be read here, once run_belvo has returned with the status of the ended
    // run.
    r.trace = splitlines(harness::read_file(r.dir + "/trace"));
    return r;
}

// The call's name without its arguments. A line without a space is returned whole, because find
// then gives npos and substr takes everything: "getch 27" gives "getch", "closegraph" stays as it
// is.
std::string name(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Index of the first line equal to `line` at or after `from`; npos if none.
std::size_t find(const std::vector<std::string>& t, const std::string& line, std::size_t from = 0) {
    // A start at or past the end, npos included, skips the loop and returns npos, so a failed
    // search can be passed on as the start of the next one. Adding 1 to npos, however, wraps to 0
    // and searches from the top.
    for (std::size_t i = from; i < t.size(); i++)
        if (t[i] == line) return i;
    return std::string::npos;
}

// Counts over the half-open range from `from` up to but not including `to`. The default `to` is
// npos, so the size of the trace is then the limit.
std::size_t count(const std::vector<std::string>& t, const std::string& line, std::size_t from = 0,
                  std::size_t to = std::string::npos) {
    std::size_t n = 0;
    for (std::size_t i = from; i < t.size() && i < to; i++) n += t[i] == line;
    return n;
}

// True when `want` occurs in `t` in this order (other lines between).
bool inorder(const std::vector<std::string>& t, const std::vector<std::string>& want,
             std::size_t from = 0) {
    // Each wanted line takes its earliest match, which leaves the most trace for the rest, so a
    // possible order is never missed.
    std::size_t i = from;
    for (const std::string& w : want) {
        i = find(t, w, i);
        if (i == std::string::npos) return false;
        // Stepping past the match means one trace line cannot serve two wants: {"a", "a"} needs
        // two separate lines "a".
        i++;
    }
    return true;
}

bool isdrawing(const std::string& line) {
    static const char* const calls[] = {"line",     "rectangle", "circle",       "ellipse",
                                        "putpixel", "bar",       "fillpoly",     "floodfill",
                                        "putimage", "outtextxy", "clearviewport"};
    const std::string n = name(line);
    for (const char* c : calls)
        if (n == c) return true;
    return false;
}

// Index just after start-up: the display turned on once the frame, panel
// and main window are drawn.
std::size_t afterstartup(const std::vector<std::string>& t) {
    // The display may be switched on more than once in a trace, so the search is anchored at the
    // border colour and takes the first screenon after it.
    const std::size_t border = find(t, "overscan 1");
    if (border == std::string::npos) return std::string::npos;
    const std::size_t on = find(t, "screenon", border);
    // npos is passed on unchanged, since adding 1 would turn it into index 0, a valid position.
    return on == std::string::npos ? on : on + 1;
}

const std::vector<std::string> kBeep = {"sound 500", "delay 100", "nosound"};

TEST(Exit, FailuresBeepPrintTheirMessageAndEndWithTheirStatus) {
    // Each row makes start-up fail in one way, the first through an argument and the others
    // through BELVO_FAULTS. `graphics` tells whether initgraph must show up in the trace: only the
    // last row gets that far.
    const struct {
        const char* faults;
        std::vector<std::string> args;
        int status;
        const char* message;
        bool graphics;
    } cases[] = {
        {"", {"--adapter", "4"}, 6, "Sorry, this doesn't look like a VGA system to me!\n", false},
        {"registerbgidriver", {}, 4, "registerbgidriver() failed for EGAVGA_driver\n", false},
        {"registerbgifont", {}, 5, "registerbgifont() failed for gothic_font\n", false},
        {"malloc:1", {}, 2, "Could not allocate enough memory for text screen\n", false},
        {"gettext", {}, 3, "Could not copy screen text to allocated memory\n", false},
        {"initgraph", {}, 1, "initgraph() error: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Lives for one turn of the loop, so the variable is unset again before the next row sets
        // its own fault.
        Env faults("BELVO_FAULTS", c.faults);
        const Outcome r = belvo("", c.args);
        EXPECT_EQ(r.status, c.status);
        // For status 1 the table holds just the start of the message, so the output is checked by
        // its prefix and its shape; the other rows compare it whole.
        if (c.status == 1) {
            // The message names the code initgraph reported, not "No error".
            EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
            // More than one extra character means that some text stands between the prefix and the
            // closing newline checked below.
            EXPECT_GT(r.out.size(), std::string(c.message).size() + 1);
            EXPECT_EQ(r.out.find("No error"), std::string::npos);
            EXPECT_EQ(r.out.back(), '\n');
            EXPECT_TRUE(inorder(r.trace, {"initgraph", "closegraph", "sound 500"}));
        } else {
            EXPECT_EQ(r.out, c.message);
        }
        EXPECT_EQ(find(r.trace, "initgraph") != std::string::npos, c.graphics);
        // The beep comes last, just before the exit.
        ASSERT_GE(r.trace.size(), 3u);
        // The size check above keeps end() - 3 inside the vector; a shorter trace ends the test
        // there.
        EXPECT_EQ(std::vector<std::string>(r.trace.end() - 3, r.trace.end()), kBeep);
    }
}

// The dump of a run with shape 31 locked and nothing else changed.
void expectdump(const std::string& out) {
    // A failed ASSERT here leaves just this helper, and the calling test goes on. The line count
    // must be right before the loop indexes lines[0] to lines[13].
    const std::vector<std::string> lines = splitlines(out);
    ASSERT_EQ(lines.size(), 14u) << out;
    // regex_match must cover the whole line, so these patterns also fix the padding and forbid
    // trailing text. Values that depend on the random numbers get a range, such as 1 to 11 for
    // step; the others are exact.
    const char* const patterns[] = {
        R"(shape          =    31)",
        R"(maxshapes      =    45)",
        R"(default shape  =    20)",
        R"(randfloat      =    [0-3]\.[0-9]{2}1000)",
        R"(step           =    ([1-9]|10|11))",
        R"(select         =    31)",
        R"(symmetry       =    4)",
        R"(maxcolor       =    15)",
        R"(writemode      =    0)",
        R"(repeats        =    [0-6])",
        R"(vid mode       =    2h)",
        R"(\(x1,y1\)        =    \([0-9]+,[0-9]+\))",
        R"(\(x2,y2\)        =    \([0-9]+,[0-9]+\))",
        R"(\(xc,yc\)        =    \(239,239\))",
    };
    for (std::size_t i = 0; i < 14; i++)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i + 1 << ": " << lines[i];
}

TEST(Exit, QuitKeysWithAndWithoutTheDump) {
    // `code` is the character code that getch records for the key, such as 27 for ESC. `restores`
    // separates the keys that put back the palette and close graphics from X and x, which do
    // neither.
    const struct {
        const char* key;
        int code;
        bool restores;
    } keys[] = {
        {"ESC", 27, true}, {"Q", 81, true}, {"q", 113, true}, {"X", 88, false}, {"x", 120, false}};
    for (const auto& k : keys) {
        // Each key runs twice, the second time with ! pressed a second before it, so that the dump
        // is seen to depend on ! and not on the way out.
        for (bool dump : {false, true}) {
            SCOPED_TRACE(std::string(k.key) + (dump ? " with the dump" : ""));
            const Outcome r =
                belvo(std::string("@1s ENTER ") + (dump ? "@2s ! " : "") + "@3s " + k.key, {"31"});
            EXPECT_EQ(r.status, 0);
            if (dump)
                expectdump(r.out);
            else
                EXPECT_EQ(r.out, "");
            // Sound 500 opens the beep of the failure exits, so a normal quit must not contain it.
            EXPECT_EQ(find(r.trace, "sound 500"), std::string::npos);
            const std::size_t quit = find(r.trace, "getch " + std::to_string(k.code));
            ASSERT_NE(quit, std::string::npos);
            // Searched from the quit key on, so that only what the quit itself does is judged.
            const std::size_t close = find(r.trace, "closegraph", quit);
            if (k.restores) {
                ASSERT_NE(close, std::string::npos);
                // The colours of start-up come back before graphics end.
                bool palette = false;
                // Stopping at closegraph is what proves the order: a palette set after it would
                // not count.
                for (std::size_t i = quit; i < close; i++)
                    palette |= name(r.trace[i]) == "setallpalette";
                EXPECT_TRUE(palette);
            } else {
                EXPECT_EQ(close, std::string::npos);
                for (std::size_t i = quit; i < r.trace.size(); i++)
                    EXPECT_NE(name(r.trace[i]), "setallpalette");
            }
        }
    }
}

// Reads one number from a recorded setallpalette call, counted from 0. The first word is the
// call's name; for index 2 the loop then reads three numbers and keeps the third. A line without
// numbers gives -1.
int paletteentry(const std::string& setallpalette, int index) {
    std::istringstream in(setallpalette);
    std::string word;
    in >> word;
    int v = -1;
    for (int i = 0; i <= index; i++) in >> v;
    return v;
}

TEST(TitleScreen, EndsOnAKeyWithoutCommandEffectAndLeavesTheBlinkColour) {
    // X typed at once is dropped before the title waits; ! ends the title
    // without toggling the dump; D later puts back the blink colour.
    const Outcome r = belvo("X @2s ! @3s D @4s ESC", {"31"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::size_t cleared = find(r.trace, "cleardevice");
    ASSERT_NE(cleared, std::string::npos);
    EXPECT_GE(count(r.trace, "delay 200", 0, cleared), 5u);
    // The early X must appear as read before the screen is cleared, yet the run goes on, so it was
    // dropped and not obeyed.
    EXPECT_EQ(count(r.trace, "getch 88", 0, cleared), 1u);
    std::vector<int> entry2;
    const std::size_t d = find(r.trace, "getch 68");
    ASSERT_NE(d, std::string::npos);
    // Collection starts at the D key, so palette changes made by the title's blinking stay out of
    // the list.
    for (std::size_t i = d; i < r.trace.size(); i++)
        if (name(r.trace[i]) == "setallpalette") entry2.push_back(paletteentry(r.trace[i], 2));
    ASSERT_EQ(entry2.size(), 2u);  // key D and the quit
    // Both values pass, so the test does not fix which of the two the title ends on.
    for (int v : entry2) EXPECT_TRUE(v == 9 || v == 11) << v;
}

TEST(MainLoop, FirstPassDrawsTheLockedOrTheDefaultShape) {
    // An empty, zero, negative, too large or non-numeric argument must all start with the same
    // call as no lock at all. 65537, which is 1 modulo 65536, must not: it is expected to begin
    // with bar.
    const struct {
        const char* arg;
        const char* firstcall;
    } cases[] = {{"", "ellipse"},    {"0", "ellipse"}, {"46", "ellipse"}, {"-3", "ellipse"},
                 {"abc", "ellipse"}, {"31", "line"},   {"65537", "bar"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        std::vector<std::string> args;
        // The "--" ends the options, so that "-3" reaches the program as a shape argument.
        if (*c.arg) args = {"--", c.arg};
        const Outcome r = belvo("@1s ENTER @2s x", args);
        EXPECT_EQ(r.status, 0);
        std::size_t i = afterstartup(r.trace);
        ASSERT_NE(i, std::string::npos);
        while (i < r.trace.size() && !isdrawing(r.trace[i])) i++;
        // Without a drawing call the scan stops at the end of the trace, and reading that entry
        // would be out of bounds.
        ASSERT_LT(i, r.trace.size());
        EXPECT_EQ(name(r.trace[i]), c.firstcall) << r.trace[i];
    }
}

// Endpoints (a,b) and (c,d) of one recorded line. The defaulted comparison lets whole vectors of
// lines be compared with ==.
struct Line {
    int a, b, c, d;
    bool operator==(const Line&) const = default;
};

// True only if all four numbers were read. After a failure `l` may be partly overwritten, so its
// value counts only when the result is true.
bool parseline(const std::string& s, Line& l) {
    return std::sscanf(s.c_str(), "line %d %d %d %d", &l.a, &l.b, &l.c, &l.d) == 4;
}

// The lines of each pass (passes begin with the key poll of the loop),
// from the line `from` on. Shape 31 draws one line per image and never polls.
std::vector<std::vector<Line>> passes(const std::vector<std::string>& t, std::size_t from) {
    // Each kbhit opens a new entry and later lines go into the newest one. Lines before the first
    // kbhit are dropped, so starting at a key press leaves out the rest of the pass that read it.
    // A pass without lines stays as an empty entry.
    std::vector<std::vector<Line>> out;
    for (std::size_t i = from; i < t.size(); i++) {
        if (name(t[i]) == "kbhit") {
            out.emplace_back();
        } else if (!out.empty()) {
            Line l;
            if (parseline(t[i], l)) out.back().push_back(l);
        }
    }
    return out;
}

// The mirror images of the endpoints in the order of symmetry 8.
std::vector<Line> images(int x1, int y1, int x2, int y2) {
    // The sums used for mirroring: x becomes 479 - x and y becomes 478 - y.
    const int r = 479, b = 478;
    // The first four images swap x and y, and the unmirrored line comes last. For
    // (10,20)-(100,200) the first is (20,10)-(200,100), the second (458,10)-(278,100) and the
    // seventh (469,20)-(379,200). A lower symmetry uses the tail of this list, so the order of the
    // rows matters.
    return {{y1, x1, y2, x2},
            {b - y1, x1, b - y2, x2},
            {y1, r - x1, y2, r - x2},
            {b - y1, r - x1, b - y2, r - x2},
            {r - x1, b - y1, r - x2, b - y2},
            {x1, b - y1, x2, b - y2},
            {r - x1, y1, r - x2, y2},
            {x1, y1, x2, y2}};
}

TEST(MainLoop, MirrorImagesFollowTheSymmetryInOrder) {
    const struct {
        const char* key;
        std::size_t images;
    } cases[] = {{"8", 8}, {"4", 4}, {"2", 2}, {"0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Outcome r = belvo(std::string("@1s ENTER @2s ") + c.key + " @4s x", {"31"});
        EXPECT_EQ(r.status, 0);
        // The character is promoted to int, so key "8" is looked up as "getch 56".
        const std::size_t key = find(r.trace, std::string("getch ") + std::to_string(c.key[0]));
        ASSERT_NE(key, std::string::npos);
        auto all = passes(r.trace, key);
        // Also guarantees that pop_back below has an element to remove.
        ASSERT_GT(all.size(), 10u);
        all.pop_back();  // the pass that reads x draws nothing
        std::size_t checked = 0;
        for (const auto& p : all) {
            ASSERT_EQ(p.size(), c.images);
            // The plain line is the last one drawn whatever the symmetry, so the expected images
            // can be worked out from it. The size check above ensures that there is one.
            const Line plain = p.back();
            EXPECT_GE(std::hypot(plain.a - plain.c, plain.b - plain.d), 10.0);
            EXPECT_TRUE(plain.a >= 0 && plain.a <= 479 && plain.c >= 0 && plain.c <= 479);
            EXPECT_TRUE(plain.b >= 0 && plain.b <= 478 && plain.d >= 0 && plain.d <= 478);
            const auto want = images(plain.a, plain.b, plain.c, plain.d);
            // Takes the last 8, 4, 2 or 1 images; for symmetry 2 that is the mirror in x followed
            // by the plain line.
            const std::vector<Line> expected(want.end() - static_cast<long>(c.images), want.end());
            EXPECT_TRUE(p == expected);
            checked++;
        }
        // Needs 11 checked passes, hence at least 12 before the last was removed.
        EXPECT_GT(checked, 10u);
    }
}

TEST(MainLoop, WholeWindowShapesEndThePassAfterTheFirstImage) {
    // lines3 always starts with the two middle lines 0,239 - 479,239; the
    // pass ends at the switch to the panel for the clock.
    const Outcome r = belvo("@1s ENTER @2s 8 @20s x", {"33"});
    EXPECT_EQ(r.status, 0);
    const std::size_t key = find(r.trace, "getch 56");
    ASSERT_NE(key, std::string::npos);
    // The stretch between two switches to the panel is one whole pass. Starting at the first
    // switch after the key leaves out the pass during which the symmetry changed.
    std::size_t from = find(r.trace, "setviewport 480 0 639 479 1", key);
    std::size_t passes = 0;
    while (from != std::string::npos) {
        const std::size_t next = find(r.trace, "setviewport 480 0 639 479 1", from + 1);
        // A last stretch without a closing switch may be cut short by the x, so it is not judged.
        if (next == std::string::npos) break;
        // Exactly two, although symmetry 8 is on: further images would add lines or move them.
        EXPECT_EQ(count(r.trace, "line 0 239 479 239", from, next), 2u);
        passes++;
        from = next;
    }
    EXPECT_GE(passes, 2u);
}

TEST(MainLoop, ClearRequestIsServedAfterThePassWithTheWindowRectangle) {
    const Outcome r = belvo("@1s ENTER @3s C @5s x", {"31"});
    EXPECT_EQ(r.status, 0);
    const std::size_t c = find(r.trace, "getch 67");
    ASSERT_NE(c, std::string::npos);
    // The pass that read C draws its four images first, then the clock.
    const std::size_t panel = find(r.trace, "setviewport 480 0 639 479 1", c);
    ASSERT_NE(panel, std::string::npos);
    Line l;
    std::size_t lines = 0;
    for (std::size_t i = c; i < panel; i++) lines += parseline(r.trace[i], l);
    EXPECT_EQ(lines, 4u);
    // Must hold before going on: the scan below starts one past the "setcolor 0" found here, and a
    // missing one would wrap to the top of the trace.
    ASSERT_TRUE(
        inorder(r.trace, {"setviewport 1 1 479 478 1", "setwritemode 0", "setcolor 0"}, panel));
    // A whole wipe from the rectangle round the window (or wipe 15 at once),
    // then a colour 1..14 for the next pass.
    std::size_t i = find(r.trace, "setcolor 0", panel) + 1;
    while (i < r.trace.size() && !isdrawing(r.trace[i])) i++;
    ASSERT_LT(i, r.trace.size());
    if (r.trace[i] == "clearviewport") {
        i++;
    } else {
        EXPECT_EQ(r.trace[i], "rectangle -1 -1 480 479");
        std::size_t rectangles = 0;
        // Starts on the rectangle just checked, so that one is included in the total, and ends at
        // the setcolor that follows the wipe.
        for (; i < r.trace.size() && name(r.trace[i]) != "setcolor"; i++)
            rectangles += name(r.trace[i]) == "rectangle";
        EXPECT_TRUE(rectangles == 241 || rectangles == 481 || rectangles == 482) << rectangles;
    }
    ASSERT_LT(i, r.trace.size());
    ASSERT_EQ(name(r.trace[i]), "setcolor");
    // 9 is the length of "setcolor " with its space, so "setcolor 12" gives 12.
    const int colour = std::atoi(r.trace[i].c_str() + 9);
    EXPECT_TRUE(colour >= 1 && colour <= 14) << r.trace[i];
}

TEST(Shell, PromptBoxShellRebuiltScreenAndRestart) {
    // XOR mode on, then S answered by ! (which must not toggle the dump).
    // Started at 09:04:30 so that the clock shows one minute throughout.
    const Outcome r = belvo("@1s ENTER @2s W @3s S ! @5s x", {"--epoch", "666435870", "31"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::size_t s = find(r.trace, "getch 83");
    ASSERT_NE(s, std::string::npos);
    // The box must be drawn in write mode 0 although W turned XOR on. Its inside is blanked with
    // 17 black lines, y 234 to 250 and x 91 to 389, which is just within the frame 90,233 -
    // 390,251 drawn next.
    std::vector<std::string> want = {"setwritemode 0", "setcolor 0"};
    for (int y = 234; y <= 250; y++)
        want.push_back("line 91 " + std::to_string(y) + " 389 " + std::to_string(y));
    // Code 33 is the ! that answers the prompt. The rebuilt screen stays off until the frame, the
    // panel and the border are done and write mode 1 is back.
    const std::vector<std::string> rest = {
        "setcolor 15",
        "rectangle 90 233 390 251",
        "outtextxy 99 239 \"Ready to shell to DOS - Press a key\"",
        "getch 33",
        "restorecrtmode",
        "system \"COMMAND.COM\"",
        "setgraphmode 2",
        "screenoff",
        "setcolor 14",
        "rectangle 0 0 639 479",
        "rectangle 480 0 639 479",
        "setviewport 480 0 639 479 1",
        "outtextxy 12 10 \"Belvo\"",
        "outtextxy 39 465 \"H for help\"",
        "setviewport 1 1 479 478 1",
        "overscan 1",
        "setwritemode 1",
        "screenon",
    };
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_TRUE(inorder(r.trace, want, s));
    // The pass that read S draws only its first image.
    const std::size_t back = find(r.trace, "screenon", find(r.trace, "setgraphmode 2", s));
    ASSERT_NE(back, std::string::npos);
    // Everything before the next key poll is dropped, so the 17 lines of the box and the single
    // image of the interrupted pass stay out of after[0], the first full pass with its four
    // images.
    const auto after = passes(r.trace, s);
    ASSERT_GE(after.size(), 3u);
    Line l;
    std::size_t lines = 0;
    // Counts from the display coming on to the next poll, which is what remains of the pass that
    // read S.
    for (std::size_t i = back; i < r.trace.size() && name(r.trace[i]) != "kbhit"; i++)
        lines += parseline(r.trace[i], l);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(after[0].size(), 4u);
    // The new panel's forced clock first draws the text shown before in
    // black, then the time in colour 14.
    std::vector<std::string> clock;
    // Pairs each clock text with the call before it, which sets its colour. The loop starts on the
    // setgraphmode line, which is no text, so i - 1 is always a valid index. 17 is the length of
    // the prefix that is cut off.
    for (std::size_t i = find(r.trace, "setgraphmode 2", s); i < back; i++)
        if (r.trace[i].rfind("outtextxy 14 120 ", 0) == 0)
            clock.push_back(r.trace[i - 1] + " / " + r.trace[i].substr(17));
    ASSERT_EQ(clock.size(), 2u);
    // The text is taken from the first entry and required in both, so the test needs no fixed date
    // or time zone.
    const std::string text = clock[0].substr(clock[0].find(" / ") + 3);
    EXPECT_EQ(clock[0], "setcolor 0 / " + text);
    EXPECT_EQ(clock[1], "setcolor 14 / " + text);
}

TEST(HelpWindow, OpensOverTheDrawingAndClosesWithoutQuitting) {
    // Opened from the running program, a shell from inside it, closed by H;
    // the area under it goes back after the screen was rebuilt, and the
    // program runs on to the x.
    const Outcome r = belvo("@1s ENTER @3s H @4s S SPACE @5s H @6s x");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        inorder(r.trace, {"getch 72", "getimage 40 40 240 365", "setviewport 41 41 239 364 1",
                          "getch 83", "line 91 234 389 234", "setgraphmode 2", "getch 72",
                          "setviewport 1 1 479 478 1", "putimage 40 40 0", "getch 120"}));
    // Leaving by x does not close graphics, so a closegraph here would mean that the program ended
    // some other way.
    EXPECT_EQ(find(r.trace, "closegraph"), std::string::npos);
}

TEST(HelpWindow, ARunEndedWhileItIsOpenGivesItsBufferBack) {
    // The platform ends the run (no key will come) from inside the window's
    // loop; under the leak checker a lost buffer would turn 70 into 1.
    const Outcome r = belvo("@1s ENTER @3s H", {"--timeout", "6"});
    // The short timeout follows the 300 that belvo() passes. 70 is the status of a run ended by
    // it, and the error output is printed on failure to show a leak report.
    EXPECT_EQ(r.status, 70) << r.err;
    EXPECT_NE(find(r.trace, "getimage 40 40 240 365"), std::string::npos);
}

TEST(Keys, PauseFreezesTheDrawingWhilePaletteKeysAct) {
    const Outcome r = belvo("@1s ENTER @2s p @3s M @4s + @5s x");
    EXPECT_EQ(r.status, 0);
    const std::size_t p = find(r.trace, "getch 112");
    const std::size_t x = find(r.trace, "getch 120");
    ASSERT_NE(p, std::string::npos);
    ASSERT_NE(x, std::string::npos);
    std::size_t palettes = 0;
    // Not even kbhit may appear between the two keys, so the paused program waits in getch instead
    // of polling.
    for (std::size_t i = p + 1; i < x; i++) {
        const std::string n = name(r.trace[i]);
        EXPECT_TRUE(n == "getch" || n == "setallpalette") << r.trace[i];
        palettes += n == "setallpalette";
    }
    // One for M and one for +.
    EXPECT_EQ(palettes, 2u);

    const Outcome resumed = belvo("@1s ENTER @2s p @3s p @4s x");
    // The search for the second p starts one past the first, so that the same line is not found
    // twice.
    const std::size_t second =
        find(resumed.trace, "getch 112", find(resumed.trace, "getch 112") + 1);
    ASSERT_NE(second, std::string::npos);
    std::size_t drawn = 0;
    for (std::size_t i = second; i < resumed.trace.size(); i++)
        drawn += isdrawing(resumed.trace[i]);
    EXPECT_GT(drawn, 0u);
}

TEST(Keys, ExtendedKeyGivesOnePeep) {
    const Outcome r = belvo("@1s ENTER @2s F1 @3s x", {"31"});
    EXPECT_EQ(r.status, 0);
    const std::size_t k = find(r.trace, "getch 0");
    const std::size_t x = find(r.trace, "getch 120");
    ASSERT_NE(k, std::string::npos);
    ASSERT_NE(x, std::string::npos);
    // The range runs from the 0 that announces an extended key to the x. The key's second code, 59
    // for F1, must be read once within it and not be taken as a command.
    EXPECT_EQ(count(r.trace, "sound 4000", k, x), 4999u);
    EXPECT_EQ(count(r.trace, "nosound", k, x), 1u);
    EXPECT_EQ(count(r.trace, "getch 59", k, x), 1u);
}

// Values of the dump begin at column 20: the label padded to 15, the equals sign and four spaces.
// The label must stand at the start of the line, so "shape " matches neither "maxshapes" nor
// "default shape". -1000 marks a missing line and fails the checks on select.
int dumped(const std::string& out, const std::string& label) {
    for (const std::string& line : splitlines(out))
        if (line.rfind(label, 0) == 0) return std::atoi(line.c_str() + 20);
    return -1000;
}

TEST(Keys, ShapeRequestsAndTheirWrapArounds) {
    // A at 45 wraps to 1 and B at 1 wraps to 45; with nothing locked they give the same two ends.
    // R must leave 0, which is no lock.
    const struct {
        const char* arg;
        const char* keys;
        int select;  // -1: any shape 1..45
    } cases[] = {
        {"45", "A", 1}, {"1", "B", 45}, {"", "A", 1},  {"", "B", 45},
        {"7", "R", 0},  {"", "L", -1},  {"", "O", -1}, {"45", "5 A", 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.arg) + " " + c.keys);
        std::vector<std::string> args;
        if (*c.arg) args = {c.arg};
        // The dump is switched on at 15 s and printed at the quit, long after the keys at 2 s, so
        // the requested shape has had time to become the current one.
        const Outcome r = belvo(std::string("@1s ENTER @2s ") + c.keys + " @15s ! @16s x", args);
        EXPECT_EQ(r.status, 0);
        const int select = dumped(r.out, "select ");
        const int shape = dumped(r.out, "shape ");
        if (c.select >= 0) {
            EXPECT_EQ(select, c.select) << r.out;
        } else {
            EXPECT_GE(select, 1) << r.out;
            EXPECT_LE(select, 45) << r.out;
        }
        // With select 0 the shape is free to be anything; otherwise the shape in use must be the
        // one requested.
        if (select != 0) {
            EXPECT_EQ(shape, select) << r.out;
        }
    }
}

TEST(Panel, ClockShowsTheMinuteAndIsRedrawnAfterSixtySeconds) {
    // Fixes the time zone for the expected text: 666435870 leaves 32670 seconds after whole days,
    // which is 09:04:30 in UTC.
    Env tz("TZ", "UTC");
    // 09:04:30 at the start: the clock reads 09:04, and a pass ending a
    // minute after it was drawn erases it in black and shows 09:05.
    const Outcome r = belvo("@1s ENTER @75s x", {"--epoch", "666435870", "31"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> clock;
    // Starts at 1 because each match also reads the line before it.
    for (std::size_t i = 1; i < r.trace.size(); i++)
        if (r.trace[i].rfind("outtextxy 14 120 ", 0) == 0)
            clock.push_back(r.trace[i - 1] + " / " + r.trace[i]);
    const std::vector<std::string> want = {
        "setcolor 14 / outtextxy 14 120 \"Wed Feb 13 09:04\"",
        "setcolor 0 / outtextxy 14 120 \"Wed Feb 13 09:04\"",
        "setcolor 14 / outtextxy 14 120 \"Wed Feb 13 09:05\"",
    };
    EXPECT_EQ(clock, want);
}

TEST(Soak, RandomKeyStreamsNeverCrash) {
    // The number seeds both the key stream and the program, so a failure can be repeated from the
    // seed that the trace message shows.
    for (unsigned seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 gen(seed);
        std::ostringstream script;
        double t = 0.7;
        while (t < 290) {
            t += std::uniform_real_distribution<double>(0.0, 3.0)(gen);
            // A time without the s suffix is in milliseconds: 2.5 seconds is written as "@2500".
            script << "@" << static_cast<long>(t * 1000) << " ";
            const int n = std::uniform_int_distribution<int>(1, 3)(gen);
            for (int k = 0; k < n; k++) {
                int b = std::uniform_int_distribution<int>(0, 255)(gen);
                // Quit keys would end most runs in the first seconds.
                const bool quit = b == 27 || b == 'Q' || b == 'q' || b == 'X' || b == 'x';
                // One quit key in ten is let through and the rest become M, so some runs still end
                // early at a random point.
                if (quit && std::uniform_int_distribution<int>(0, 9)(gen) != 0) b = 'M';
                // Keys are written as byte values, which lets the stream hold codes that have no
                // key name, 0 included.
                script << "#" << b << " ";
            }
        }
        // Enough ESCs to answer a shell prompt, close the help window and
        // quit, even paused; a run left to the timeout would end inside
        // whatever it draws.
        for (int k = 0; k < 5; k++) script << "@" << 291 + k << "s ESC ";
        const std::string dir = harness::temp_dir();
        // Called directly and not through belvo(), as these runs go at full speed, record no trace
        // and take their own seed.
        const harness::RunResult res =
            harness::run_belvo({"--headless", "--seed", std::to_string(seed), "--speed", "max",
                                "--timeout", "300", "--keys", script.str()},
                               dir);
        // 0 is a normal quit and 70 a run ended by the timeout; a crash gives some other status.
        EXPECT_TRUE(res.status == 0 || res.status == 70) << res.status << "\n" << res.err;
        EXPECT_EQ(res.err.find("Sanitizer"), std::string::npos) << res.err;
        // The undefined behaviour sanitizer by default reports with these words and lets the
        // program go on, so the status alone would not show it.
        EXPECT_EQ(res.err.find("runtime error"), std::string::npos) << res.err;
    }
}

}  // namespace
