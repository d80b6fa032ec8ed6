// The headless backend: scripted keys on the virtual clock, the ends of a
// run that cannot go on, and the drawing budget that drives the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/speaker.hpp"
#include "platform/dos/timer.hpp"
#include "platform/graphics/graphics.hpp"
#include "platform/present/keyscript.hpp"
#include "tests/support/harness.hpp"

namespace {

using platform::ScriptedKey;

// Keeps the codes and drops the times, which have a test of their own. A script that does not
// parse is reported here with its text, and the caller's comparison still runs.
std::vector<int> codes(const std::string& script) {
    std::vector<ScriptedKey> keys;
    EXPECT_EQ(platform::parse_key_script(script, keys), "") << script;
    std::vector<int> out;
    for (const ScriptedKey& k : keys) out.push_back(k.code);
    return out;
}

// Function and cursor keys become two codes, a 0 and then the key's number, so F1 fills two
// places. Key names may be in either case, but single letters keep theirs, and + or @ standing
// alone is a key rather than a wait.
TEST(KeyScript, TokensTranslateToKeyCodes) {
    struct Case {
        const char* script;
        std::vector<int> codes;
    } cases[] = {
        {"a Z 7 ! + # @", {'a', 'Z', '7', '!', '+', '#', '@'}},
        {"ESC ENTER TAB BS SPACE", {27, 13, 9, 8, 32}},
        {"esc Space", {27, 32}},
        {"F1 F10 F11 F12", {0, 59, 0, 68, 0, 133, 0, 134}},
        {"UP DOWN LEFT RIGHT", {0, 72, 0, 80, 0, 75, 0, 77}},
        {"HOME END PGUP PGDN INS DEL", {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        {"#0 #255 #65", {0, 255, 65}},
        {"  \t", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(codes(c.script), c.codes) << c.script;
}

TEST(KeyScript, WaitsSetTheTimeOfTheKeysAfterThem) {
    std::vector<ScriptedKey> keys;
    ASSERT_EQ(platform::parse_key_script("a @2.5s b c +250ms d @100 e +1s F1", keys), "");
    // @ sets a time from the start and + adds to the current one. A bare number is in
    // milliseconds, so @100 asks for 0.1 s; that has already passed, and e stays at 2.75 s rather
    // than going back. F1 gives two codes with one time, hence seven entries for six keys.
    const std::vector<std::uint64_t> want = {0,       2500000, 2500000, 2750000,
                                             2750000, 3750000, 3750000};
    // An ASSERT, because the loop below indexes keys by the length of want.
    ASSERT_EQ(keys.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(keys[i].at_us, want[i]) << i;
}

// Covers numbers outside 0 to 255, unknown units, trailing letters, a negative time, and words
// that are neither a key name nor a single character. The good key in front shows that the message
// names the failing token.
TEST(KeyScript, BadTokensAreNamed) {
    for (const char* bad :
         {"ESCAPE", "#256", "#-1", "#1x", "+x", "@1m", "@-5", "+1sms", "F13", "ab"}) {
        std::vector<ScriptedKey> keys;
        const std::string err = platform::parse_key_script(std::string("a ") + bad, keys);
        EXPECT_NE(err.find(bad), std::string::npos) << bad << ": " << err;
    }
}

TEST(Headless, KeysArriveAtTheirTimesAndTypeAheadArrivesTogether) {
    // a and b share the time 1 s, and +500 without a unit means milliseconds, so c is due at 1.5
    // s.
    harness::Session s({.keys = "+1s a b +500 c", .graphics = false});
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(s.now_us(), 1000000u);
    EXPECT_EQ(dos::kbhit(), 1);  // b came with a
    EXPECT_EQ(dos::getch(), 'b');
    EXPECT_LT(s.now_us(), 1000100u);  // a poll's worth later
    EXPECT_EQ(dos::getch(), 'c');
    // Exact, although polling for b took a little time: a key's time counts from the start of the
    // run, so earlier polls do not push it back.
    EXPECT_EQ(s.now_us(), 1500000u);
}

TEST(Headless, BusyPollReachesTheNextKeyAtItsTime) {
    harness::Session s({.keys = "@3s x", .graphics = false});
    // Nothing else in the loop moves the clock, so kbhit has to do it, and must stop exactly at
    // the key's time. At 5 us a poll, 3 s would take 600000 rounds.
    long polls = 0;
    while (!dos::kbhit()) ++polls;
    EXPECT_EQ(s.now_us(), 3000000u);
    EXPECT_EQ(dos::getch(), 'x');
    // Idling between polls: a few hundred polls, not 3 s / 5 us of them.
    EXPECT_LT(polls, 2000);
}

// Most of these waits are endless loops, so the only way out is the ProcessExit thrown from inside
// the library call.
TEST(Headless, ARunThatCannotGoOnEndsWith70) {
    struct Case {
        const char* what;
        const char* keys;
        double timeout_s;
        // A plain function pointer is enough, as these lambdas capture nothing.
        void (*wait)();
    } cases[] = {
        {"getch with no key to come", "", 600, [] { dos::getch(); }},
        {"getch after the last key", "+1s a", 600,
         [] {
             for (;;) dos::getch();
         }},
        {"busy poll", "", 600,
         [] {
             while (!dos::kbhit()) {}
         }},
        {"timeout in a delay loop", "@20s a", 5,
         [] {
             for (;;) dos::delay(100);
         }},
        {"timeout while drawing", "", 3,
         [] {
             for (;;) bgi::line(0, 0, 400, 400);
         }},
    };
    for (const Case& c : cases) {
        harness::Session s({.keys = c.keys, .timeout_s = c.timeout_s});
        testing::internal::CaptureStderr();
        // A value no case expects, so a wait that simply returned would fail the check for 70.
        int status = -1;
        try {
            c.wait();
        } catch (const platform::ProcessExit& e) {
            status = e.status;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 70) << c.what;
        // rfind with position 0 looks only at the start of the text, which makes this a "starts
        // with" check.
        EXPECT_EQ(err.rfind("belvo: ", 0), 0u) << c.what << ": " << err;
        // The first newline must also be the last character, so the message is exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": " << err;
        // Only the cases with a short limit are meant to end by timeout. For them the clock may
        // reach the limit but not pass it: at most 5000000 us for the delay loop.
        if (c.timeout_s < 600) {
            EXPECT_NE(err.find("timeout"), std::string::npos) << err;
            EXPECT_LE(s.now_us(), static_cast<unsigned long long>(c.timeout_s * 1e6));
        }
    }
}

// Draws 478 rounds of four lines, 1912 in all. The time is read from the virtual clock, so the
// speed of the machine running the test does not matter.
TEST(Pacing, FullWindowFigureTakesAboutTwoSeconds) {
    harness::Session s;
    for (int i = 1; i <= 478; ++i) {
        bgi::line(1, i, i, 478);
        bgi::line(479, i, 478 - i, 478);
        bgi::line(1, 478 - i, i, 1);
        bgi::line(479, 478 - i, 479 - i, 1);
    }
    const double t = static_cast<double>(s.now_us()) / 1e6;
    EXPECT_GT(t, 1.5);
    EXPECT_LT(t, 2.5);
}

TEST(Pacing, SpeedScalesTheClockAndMaxStillMovesTheVirtualClock) {
    // Builds a Session per call, so each measurement starts with a clock of its own.
    auto clear_time = [](double speed) {
        harness::Session s({.speed = speed});
        // Each bar covers 479 by 478 pixels, 228962, and twenty of them make about 4.6 million.
        for (int i = 0; i < 20; ++i) bgi::bar(0, 0, 478, 477);
        return static_cast<double>(s.now_us());
    };
    const double base = clear_time(1);
    EXPECT_GT(base, 100000);   // bars are not free...
    EXPECT_LT(base, 2000000);  // ...but far cheaper per pixel than lines
    // Four times the speed takes a quarter of the time, give or take a tenth of that quarter.
    // Speed 0 must charge the clock about as much as speed 1.
    EXPECT_NEAR(clear_time(4), base / 4, base / 40);
    EXPECT_NEAR(clear_time(0), base, base / 20);
}

TEST(Pacing, DrawingAfterAWaitIsPacedFromTheClock) {
    // Returns the time of the drawing alone by taking the wait off again, milliseconds turned into
    // microseconds.
    auto draw_time = [](int delay_ms) {
        harness::Session s;
        dos::delay(static_cast<unsigned>(delay_ms));
        for (int i = 0; i < 100; ++i) bgi::line(0, i, 400, i);
        return static_cast<double>(s.now_us()) - delay_ms * 1000.0;
    };
    const double plain = draw_time(0);
    EXPECT_GT(plain, 100000);
    // The same lines must cost the same after any wait. If the pacing counted from before the
    // delay, part of the drawing would vanish into it and the figure would drop.
    EXPECT_NEAR(draw_time(10), plain, 100);
    EXPECT_NEAR(draw_time(500), plain, 100);
}

TEST(Pacing, DelayAndTonesAdvanceTheClockAsModelled) {
    harness::Session s({.graphics = false});
    dos::delay(200);
    EXPECT_EQ(s.now_us(), 200000u);
    // Starts at 1, so there are 4999 tones; with the delay and the nosound that makes the 5001
    // trace lines checked below. 30 ms over some 5000 calls is about 6 us for each.
    for (int i = 1; i < 5000; ++i) dos::sound(4000);
    dos::nosound();
    const double chirp_ms = static_cast<double>(s.now_us() - 200000) / 1000;
    EXPECT_NEAR(chirp_ms, 30, 3);
    const auto tones = harness::only(s.take_trace(), {"sound", "nosound", "delay"});
    // An ASSERT, since the lines after it index into the list.
    ASSERT_EQ(tones.size(), 5001u);
    EXPECT_EQ(tones[0], "delay 200");
    EXPECT_EQ(tones[1], "sound 4000");
    EXPECT_EQ(tones.back(), "nosound");
}

}  // namespace

namespace {

struct PngSize {
    unsigned width = 0, height = 0;
};

// Answers 0 by 0 for data that is too short or lacks the signature, so a broken file fails the
// size checks instead of being read past its end.
PngSize png_size(const std::string& data) {
    static const std::string kSig = "\x89PNG\r\n\x1a\n";
    PngSize s;
    // Height, the last field read, ends at byte 24.
    if (data.size() < 24 || data.compare(0, 8, kSig) != 0) return s;
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        // Most significant byte first. The cast matters from 0x80 up, where a signed char would
        // spread its sign over v: 640 is stored as 0, 0, 2, 0x80, and 2 * 256 + 128 gives it back.
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    // The signature takes 8 bytes, the first chunk's length and type 4 each, so the width starts
    // at 16 and the height at 20.
    s.width = be32(16);
    s.height = be32(20);
    return s;
}

// With the seed and the epoch fixed, two runs can be compared byte for byte.
const std::vector<std::string> kFixed = {"--headless", "--seed", "7", "--epoch", "666442800"};

// Puts the fixed options in front and works on a copy, so kFixed stays the same for the next test.
std::vector<std::string> args(std::vector<std::string> more) {
    std::vector<std::string> a = kFixed;
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

TEST(HeadlessRun, PngShowsTheScreenAsItLastStoodInGraphics) {
    const std::string dir = harness::temp_dir();
    // X leaves the screen in graphics; ESC returns to the text screen first.
    const auto x = harness::run_belvo(args({"--keys", "+1s a +2s X", "--png", dir + "/x.png"}));
    const auto esc =
        harness::run_belvo(args({"--keys", "+1s a +2s ESC", "--png", dir + "/esc.png"}));
    // Both runs must have succeeded before their files are read and compared.
    ASSERT_EQ(x.status, 0) << x.err;
    ASSERT_EQ(esc.status, 0) << esc.err;
    const std::string xpng = harness::read_file(dir + "/x.png");
    const std::string escpng = harness::read_file(dir + "/esc.png");
    const PngSize size = png_size(xpng);
    EXPECT_EQ(size.width, 640u);
    EXPECT_EQ(size.height, 480u);
    // Byte equality is the point: the run that went back to text first must save the same picture
    // as the one that ended in graphics.
    EXPECT_EQ(xpng, escpng);
}

TEST(HeadlessRun, RunsThatCannotGoOnEndWith70AndOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        // The help window waits for a key, polling with nothing drawn.
        {{"--keys", "+1s a +1s h"}, "waiting for a key that the script does not bring"},
        // The title screen blinks for ever.
        {{"--timeout", "3"}, "timeout after 3 s of virtual time"},
    };
    for (const Case& c : cases) {
        const auto r = harness::run_belvo(args(c.args));
        EXPECT_EQ(r.status, 70) << c.reason;
        // Compares all of stderr, so a second message or a missing newline fails too.
        EXPECT_EQ(r.err, std::string("belvo: ") + c.reason + "\n");
    }
}

TEST(HeadlessRun, BadScriptsAndUnwritablePngsAreErrors) {
    const auto bad = harness::run_belvo(args({"--keys", "+1s ESCAPE"}));
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("\"ESCAPE\""), std::string::npos) << bad.err;

    // The folder does not exist, so the picture cannot be written, while the script itself is
    // valid; the failure can only come from saving.
    const std::string missing = harness::temp_dir() + "/no/such/dir/out.png";
    const auto png = harness::run_belvo(args({"--keys", "+1s a +1s X", "--png", missing}));
    EXPECT_EQ(png.status, 74);
    EXPECT_NE(png.err.find("belvo: "), std::string::npos);
}

}  // namespace
