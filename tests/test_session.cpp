// Sessions: the file's format read back as written, bad files refused in
// one line before the run, a headless run's session replayed to the same
// trace, and --session's file written at every key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/core/session.hpp"
#include "platform/entry/run.hpp"
#include "platform/present/session_file.hpp"
#include "tests/support/harness.hpp"

namespace {

using platform::ScriptEvent;
using Kind = platform::ScriptEvent::Kind;

// Binary mode and the string's own length put the bytes on disk unchanged, a NUL included. An
// existing file is replaced, and the temporary stream closes at the end of the statement, so a run
// started next sees the whole text.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

const std::string kHead = "## belvo session 1\n## clock real\n";

// A session goes through format_session and back through parse_session, then is compared field by
// field.
TEST(SessionFile, WhatIsWrittenReadsBackTheSame) {
    platform::Session s;
    s.header.seed = 48213;
    s.header.epoch = 1766660523;
    s.header.args = {"20"};
    // 0.125 here and 2.5 below are exact in binary, so the values read back can be compared
    // without a tolerance.
    s.header.speed = 0.125;
    s.header.symmetry = 0;
    s.header.cycle_colours_s = 2.5;
    s.header.screensaver = true;
    // Fields not set afterwards keep their defaults. Since the loop below compares every field, a
    // value the parser puts into the wrong kind of event shows up as well.
    auto ev = [](Kind k, std::uint64_t at) {
        ScriptEvent e;
        e.kind = k;
        e.at_us = at;
        return e;
    };
    // Times are in microseconds. Three keys share 3000001, so they must come out on one line at
    // @3.000001s, in this order.
    ScriptEvent enter = ev(Kind::Key, 512345), f1a = ev(Kind::Key, 3000001),
                f1b = ev(Kind::Key, 3000001), hash = ev(Kind::Key, 3000001),
                jump = ev(Kind::Jump, 3200000), pace = ev(Kind::Pace, 3250000),
                quit = ev(Kind::Quit, 9000000);
    enter.code = 13;
    // A key without a character is two events, 0 and then its scan code, here 59. Both carry the
    // same time.
    f1a.code = 0;
    f1b.code = 59;
    // A # opens a numeric code in the file, so the character itself is written by its number, #35.
    hash.code = '#';
    // The jump lands exactly where the pace event stands. Equal times are accepted; only a time
    // that goes back is refused.
    jump.to_us = 3250000;
    pace.pace = 0;
    s.events = {enter, f1a, f1b, hash, jump, pace, quit};
    s.end_us = 9500000;
    // The second argument holds notes, each a time and a text. A note is written as a ## line
    // after the keys of its moment, and must add no event when read back.
    const std::string text = platform::format_session(s, {{3000001, "screenshot a.png"}});
    EXPECT_NE(text.find("@3.000001s #0 #59 #35\n## 3.000001s screenshot a.png\n"),
              std::string::npos)
        << text;

    platform::Session back;
    int line = -1;
    ASSERT_EQ(platform::parse_session(text, back, line), "") << "line " << line << "\n" << text;
    EXPECT_EQ(back.header.seed, s.header.seed);
    EXPECT_EQ(back.header.epoch, s.header.epoch);
    EXPECT_FALSE(back.header.virtual_clock);
    EXPECT_EQ(back.header.args, s.header.args);
    EXPECT_EQ(back.header.speed, 0.125);
    EXPECT_EQ(back.header.symmetry, 0);
    EXPECT_EQ(back.header.cycle_colours_s, 2.5);
    EXPECT_TRUE(back.header.screensaver);
    EXPECT_EQ(back.end_us, s.end_us);
    // Fatal on a mismatch, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(back.events.size(), s.events.size());
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.events[i].kind, s.events[i].kind);
        EXPECT_EQ(back.events[i].at_us, s.events[i].at_us);
        EXPECT_EQ(back.events[i].code, s.events[i].code);
        EXPECT_EQ(back.events[i].to_us, s.events[i].to_us);
        EXPECT_EQ(back.events[i].pace, s.events[i].pace);
    }
    // --keys takes the file too, and types its keys.
    std::vector<platform::ScriptedKey> keys;
    // Of the seven events four are keys: 13, 0, 59 and 35. The jump, the pace and the quit give
    // none, and the two halves of the extended key count separately.
    EXPECT_EQ(platform::parse_key_script(text, keys), "");
    EXPECT_EQ(keys.size(), 4u);
}

TEST(SessionFile, BadFilesAreRefusedInOneLineBeforeTheRunOpensAnything) {
    harness::TempDir dir;
    const struct Case {
        // A std::string because the last case holds a NUL: its explicit length of 8 keeps the
        // bytes after it, where a plain literal would stop short.
        std::string text;
        std::string line_and_what;
    } cases[] = {
        {"## belvo session 2\n@1s ENTER\n",
         "1: session version 2 is newer than this Belvo reads (1)"},
        {"@1s ENTER\n", "1: not a Belvo session: the first line is not \"## belvo session 1\""},
        {"", "1: empty: not a Belvo session"},
        {kHead + "## seed -4\n", "3: bad seed \"-4\" (0..4294967295)"},
        {kHead + "## clock fast\n", "3: bad clock \"fast\" (real or virtual)"},
        {kHead + "@1s ENTER\n@2s FOO\n", "4: unknown key \"FOO\""},
        {kHead + "@1s ENTER\n@2s pace=3000\n", "4: bad pace \"pace=3000\" (0, or 0.1 .. 1024)"},
        {kHead + "@2s h\n@1.5s p\n", "4: the time goes back"},
        {kHead + "@2s jump=1s\n", "3: jump \"jump=1s\" does not go forward"},
        {kHead + "@1s #0\n@2s h\n", "3: #0 without the scan code that follows it"},
        {kHead + "@1s #0 #200\n", "3: #0 #200: no key of a PC keyboard sends this"},
        {kHead + "@1s ended\n@2s h\n", "4: an event after the end"},
        {kHead + "@1s h\n" + std::string("@2s \0 h\n", 8), "4: a NUL byte: not a text file"},
    };
    // The cases share both paths. The session file is overwritten each time, while a trace left by
    // one case would also fail those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line_and_what);
        const std::string path = dir / "s.belvo";
        const std::string trace = dir / "t";
        write(path, c.text);
        const harness::RunResult r =
            harness::run_belvo({"--headless", "--replay", path, "--trace", trace});
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.err, "belvo: " + path + ":" + c.line_and_what + "\n");
        EXPECT_FALSE(exists(trace)) << "the trace was opened";
    }
    // A huge file is refused by its size, unread.
    const std::string huge = dir / "huge.belvo";
    write(huge, kHead);
    // Growing the file by truncate sets its size to one byte past the limit without writing that
    // much data. The message expected below has no line number, as the size alone decides.
    ASSERT_EQ(::truncate(huge.c_str(), platform::kLargestSession + 1), 0);
    harness::RunResult r = harness::run_belvo({"--headless", "--replay", huge});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "belvo: " + huge + ": longer than 65536 KB\n");
    r = harness::run_belvo({"--headless", "--replay", dir / "none.belvo"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "belvo: " + (dir / "none.belvo") + ": no such file\n");
    // What the session decides cannot be given beside it.
    write(dir / "ok.belvo", kHead);
    r = harness::run_belvo({"--headless", "--replay", dir / "ok.belvo", "--seed", "3"});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "belvo: --seed and --replay together: the session decides\n");
}

TEST(Session, AHeadlessRunReplaysToTheSameTraceAndDrawsOnWithoutKeys) {
    harness::TempDir dir;
    const std::string keys = "@1s ENTER @3s h @4s ESC @5s 8 @6s p @7s p @8s w @9.5s q";
    harness::RunResult live =
        harness::run_belvo({"--headless", "--seed", "7", "--keys", keys, "--session",
                            dir / "s.belvo", "--trace", dir / "live.t", "--cycle-colours", "0.7"});
    ASSERT_EQ(live.status, 0) << live.err;
    const std::string session = harness::read_file(dir / "s.belvo");
    // rfind with position 0 tests for a prefix. The seed must stand in the file, since the replay
    // below is given none.
    EXPECT_EQ(session.rfind("## belvo session 1\n## seed 7\n", 0), 0u) << session;
    EXPECT_NE(session.find("## clock virtual\n"), std::string::npos);
    EXPECT_NE(session.find("## cycle-colours 0.7\n"), std::string::npos);
    harness::RunResult replay = harness::run_belvo(
        {"--headless", "--replay", dir / "s.belvo", "--trace", dir / "replay.t"});
    ASSERT_EQ(replay.status, 0) << replay.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole traces.
    EXPECT_TRUE(harness::read_file(dir / "live.t") == harness::read_file(dir / "replay.t"));

    // Cut before the q: the replay goes on as a run without keys would, to
    // its timeout.
    const std::string cut = session.substr(0, session.find(" q\n")) + "\n";
    // The cut above took " q" and all that followed, leaving a bare time as the last line.
    // Searching back from just before the final newline finds the end of the line ahead, so "@8s
    // w" becomes the last event.
    write(dir / "cut.belvo", cut.substr(0, cut.rfind('\n', cut.size() - 2) + 1));
    replay = harness::run_belvo(
        {"--headless", "--replay", dir / "cut.belvo", "--timeout", "30", "--trace", dir / "cut.t"});
    EXPECT_EQ(replay.status, 70);
    EXPECT_EQ(replay.err, "belvo: timeout after 30 s of virtual time\n");
    const std::string live_trace = harness::read_file(dir / "live.t");
    const std::string cut_trace = harness::read_file(dir / "cut.t");
    // The same up to the poll that found the q.
    const std::size_t getch_q = live_trace.find("\ngetch 113\n");
    ASSERT_NE(getch_q, std::string::npos);
    // getch_q is the newline ahead of the getch line; the one before it ends the text both runs
    // share. With the lines "a", "poll" and "getch 113", getch_q is 6 and q is 1, so only "a" is
    // compared. The poll itself differs, as the cut run finds no key there.
    const std::size_t q = live_trace.rfind('\n', getch_q - 1);
    EXPECT_TRUE(cut_trace.compare(0, q, live_trace, 0, q) == 0);
    EXPECT_GT(cut_trace.size(), live_trace.size());

    // Recorded twice, a replay gives the same GIF.
    harness::run_belvo({"--headless", "--replay", dir / "s.belvo", "--record", dir / "a.gif"});
    harness::run_belvo({"--headless", "--replay", dir / "s.belvo", "--record", dir / "b.gif"});
    // Without a minimum size, two empty files would pass the comparison below.
    EXPECT_GT(harness::read_file(dir / "a.gif").size(), 1000u);
    EXPECT_TRUE(harness::read_file(dir / "a.gif") == harness::read_file(dir / "b.gif"));
}

// The page plays its link's session from memory: the same trace as the
// file's replay, and the same refusal of options the session decides.
TEST(Session, ASessionHeldInMemoryPlaysAsItsFileDoes) {
    harness::TempDir dir;
    harness::RunResult live =
        harness::run_belvo({"--headless", "--seed", "9", "--keys", "@1s ENTER @3s 4 @4s m @5s q",
                            "--session", dir / "s.belvo", "--trace", dir / "live.t"});
    ASSERT_EQ(live.status, 0) << live.err;
    auto held = std::make_shared<platform::Session>();
    int line = 0;
    ASSERT_EQ(platform::parse_session(harness::read_file(dir / "s.belvo"), *held, line), "");
    // Runs the program inside the test process, with the held session in place of a --replay file,
    // and returns the exit status and what went to stderr.
    const auto run = [&](std::vector<std::string> args) {
        platform::RunSetup setup;
        setup.program = belvo::main;
        const belvo::windowrect& w = belvo::mainwindow;
        setup.main_window = platform::Rect::corners(w.left, w.top, w.right, w.bottom);
        setup.shapes = belvo::shapecount;
        setup.replay = held;
        args.insert(args.begin(), {"belvo", "--headless"});
        // Only one capture of stderr can be open at a time, so each must be collected before the
        // next call.
        testing::internal::CaptureStderr();
        const int status = platform::run(args, setup);
        const std::string err = testing::internal::GetCapturedStderr();
        // The program's globals outlive a run in this process. Without clearing the pointer, a
        // second run refused before the program starts would free the same block again.
        dos::free(belvo::textscrn);
        belvo::textscrn = nullptr;
        return std::make_pair(status, err);
    };
    const auto [status, err] = run({"--trace", dir / "held.t"});
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(harness::read_file(dir / "live.t") == harness::read_file(dir / "held.t"));
    const auto [refused, why] = run({"--seed", "3"});
    EXPECT_EQ(refused, platform::kExitUsage);
    EXPECT_EQ(why, "belvo: --seed and --replay together: the session decides\n");
}

TEST(Session, AReplayMovesTheClockByTheSessionsJumps) {
    harness::TempDir dir;
    ::setenv("TZ", "UTC0", 1);
    // The panel shows the minute: a jump of three minutes shows at once,
    // with no minute drawn in between.
    const std::string head =
        "## belvo session 1\n## seed 3\n## epoch 1766660400\n## clock real\n@1s ENTER\n";
    // With TZ at UTC0 the epoch is 11:00:00. The jump's target is a session time, not a length:
    // from 3 s to 183 s the clock goes from 11:00:03 to 11:03:03.
    write(dir / "jump.belvo", head + "@3s jump=183s\n@190s ESC\n");
    harness::RunResult r =
        harness::run_belvo({"--headless", "--replay", dir / "jump.belvo", "--trace", dir / "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string t = harness::read_file(dir / "t");
    const std::size_t jumped = t.find("Thu Dec 25 11:03\"");
    ASSERT_NE(jumped, std::string::npos);
    // If 11:01 is never drawn, find returns npos, which is greater than any position, so the check
    // holds.
    EXPECT_GT(t.find("Thu Dec 25 11:01\""), jumped);
    r = harness::run_belvo({"--headless", "--replay", dir / "jump.belvo", "--trace", dir / "t2"});
    EXPECT_TRUE(harness::read_file(dir / "t2") == t);
    ::unsetenv("TZ");
}

TEST(Session, TheFileHoldsEveryKeyAsItComesAndTheEndAtTheExit) {
    harness::TempDir dir;
    platform::reset();
    platform::Options o;
    o.session = dir / "s.belvo";
    o.symmetry = 2;
    platform::set_options(o);
    platform::session::start(o, {"20"}, true);
    platform::session::key(1500000, 'h');
    // Read while the session is still open: the key must already be on disk, not held back until
    // finish.
    std::string text = harness::read_file(o.session);
    EXPECT_NE(text.find("## args 20\n## speed 1\n## symmetry 2\n@1.5s h\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("ended"), std::string::npos);
    // The jump is held back too: the file is still unchanged after this call and the half key that
    // follows.
    platform::session::jump(2000000, 2600000);
    platform::session::key(2600000, 0);  // half a key: not yet written
    EXPECT_EQ(harness::read_file(o.session), text);
    platform::session::key(2600000, 59);
    // The note is given no time and lands at 0s, ahead of the h written earlier. The finished file
    // is thus ordered by time, not by call.
    platform::session::note("screenshot a.png");
    // Finishing adds the end mark, at 2.6 s like the last key.
    EXPECT_TRUE(platform::session::finish());
    text = harness::read_file(o.session);
    EXPECT_NE(
        text.find("## 0s screenshot a.png\n@1.5s h\n@2s jump=2.6s\n@2.6s #0 #59\n@2.6s ended\n"),
        std::string::npos)
        << text;
    platform::reset();
}

}  // namespace
