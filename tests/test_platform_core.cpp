// The console services on the platform core: keyboard and quit requests,
// the clock and its text, the text screen, the shell, the exit.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/autotype.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/script.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/bios.hpp"
#include "platform/dos/clib.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/timer.hpp"
#include "platform/files/faults.hpp"
#include "platform/graphics/graphics.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/harness.hpp"

namespace {

// Runs f with file descriptor fd pointing at /dev/null (not a terminal).
template <typename F>
void with_null_fd(int fd, F f) {
    // The duplicate keeps the original open so that it can be put back after f. Both checks come
    // before the first dup2, so a failure here leaves fd as it was.
    const int saved = ::dup(fd);
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(saved, 0);
    ASSERT_GE(null, 0);
    ::dup2(null, fd);
    ::close(null);
    // An ASSERT that fails inside f returns from the lambda alone, so the lines that restore fd
    // still run.
    f();
    ::dup2(saved, fd);
    ::close(saved);
}

// Turns the exception that ends a program into a plain number. -1 means f returned by itself. The
// parameter is a bare function pointer, so a lambda passed here cannot capture anything.
int exit_status(void (*f)()) {
    try {
        f();
    } catch (const platform::ProcessExit& e) {
        return e.status;
    }
    return -1;
}

TEST(Keyboard, PollsNeverConsumeAndTraceTheirResults) {
    // The script holds three keys: the letter q and two given by number. They come out of getch
    // one per call, in this order.
    harness::Session s({.keys = "q #0 #59", .graphics = false});
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 'q');
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_EQ(dos::getch(), 59);
    EXPECT_EQ(dos::kbhit(), 0);
    // The trace holds one entry per call, in call order, with the value returned: 'q' appears as
    // its code 113, and the two polls that took nothing still have their own lines.
    EXPECT_EQ(s.take_trace(), (std::vector<std::string>{"kbhit 1", "kbhit 1", "getch 113",
                                                        "getch 0", "getch 59", "kbhit 0"}));
}

TEST(Keyboard, DroppedKeysAreGone) {
    // c is due a second after b, so it is not yet waiting when the queue is dropped and is the
    // first key getch can give.
    harness::Session s({.keys = "a b +1s c", .graphics = false});
    EXPECT_EQ(dos::kbhit(), 1);
    platform::drop_keys();
    EXPECT_EQ(dos::getch(), 'c');
}

TEST(QuitRequest, ReadsAsEscapeAfterTheQueuedKeysAndRepeats) {
    harness::Session s({.keys = "a", .graphics = false});
    platform::post_quit();
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 'a');
    // getch never waits: every call is another ESC.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dos::getch(), 27);
    // The clock counts virtual microseconds. A single wait for a key would push it far past 100.
    EXPECT_LT(s.now_us(), 100u);
}

TEST(QuitRequest, LoopsThatDiscardWaitingKeysStillEnd) {
    harness::Session s({.graphics = false});
    platform::post_quit();
    // After an ESC is read, the next poll answers 0 once, and the one after that answers 1 again.
    // Round 0 therefore discards one ESC and stops. Rounds 1 and 2 begin just after a read, so
    // their discard loop ends at its first poll with nothing discarded.
    for (int round = 0; round < 3; ++round) {
        int discarded = 0;
        while (dos::kbhit()) {
            ASSERT_EQ(dos::getch(), 27);
            // The bound turns a discard loop that would spin forever into a failed test.
            ASSERT_LT(++discarded, 10);
        }
        EXPECT_EQ(discarded, round == 0 ? 1 : 0) << round;
        // The wait for a key that follows sees the ESC again.
        EXPECT_EQ(dos::kbhit(), 1);
        EXPECT_EQ(dos::getch(), 27);
    }
    EXPECT_LT(s.now_us(), 1000u);
}

// The grace and the 100 ms steps of the waits keep it within half a second.
TEST(QuitRequest, AProgramThatIgnoresItEndsWithStatusZeroWithinHalfASecond) {
    harness::Session s({.graphics = false});
    platform::post_quit();
    // The loop has no way out of its own, so exit_status can return here only through ProcessExit,
    // and the 0 is the status it carried.
    EXPECT_EQ(exit_status([] {
                  for (;;) {
                      if (dos::kbhit()) dos::getch();
                      dos::delay(100);
                  }
              }),
              0);
    // The lower bound leaves a program at least four of its 100 ms delays to react to the quit.
    // The upper bound allows five.
    EXPECT_GE(s.now_us(), 400000u);
    EXPECT_LE(s.now_us(), 500000u);
}

// The whole program under a quit request (window closed before it even
// started): it leaves through its own ESC path, long before the forced end.
TEST(QuitRequest, TheProgramQuitsAsOnEscape) {
    harness::Session s({.graphics = false});
    platform::post_quit();
    EXPECT_EQ(s.run_main(), 0);
    EXPECT_LT(s.now_us(), 1000000u);
    // Status 0 alone would not tell the two endings apart, since the forced end gives 0 as well.
    // The one closegraph in the trace shows that the program went through its own shutdown.
    EXPECT_EQ(harness::only(s.take_trace(), {"closegraph"}).size(), 1u);
}

TEST(Clock, TimeCountsFromTheEpochOnTheVirtualClock) {
    harness::Session s({.keys = "", .graphics = false, .epoch = 1000000000});
    EXPECT_EQ(dos::time(nullptr), 1000000000);
    // 2500 ms is two and a half seconds, and the expected time is two seconds on: the fraction is
    // cut off, not rounded up.
    dos::delay(2500);
    dos::time_t t = 0;
    EXPECT_EQ(dos::time(&t), 1000000002);
    // The same value is both returned and stored through the pointer; the null pointer above asks
    // for the return value alone.
    EXPECT_EQ(t, 1000000002);
}

TEST(Clock, CtimeHasALeadingZeroInTheDay) {
    const char* old_tz = std::getenv("TZ");
    // setenv may invalidate the pointer that getenv gave, so the text is copied first. From here
    // on old_tz only tells whether TZ was set.
    const std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The C library's own ctime pads a one-digit day with a space, which the rows for the 1st and
    // the 3rd would catch. The others cover a two-digit day, the second before the epoch and the
    // largest signed 32-bit time.
    struct Case {
        dos::time_t t;
        const char* text;
    } cases[] = {
        {0, "Thu Jan 01 00:00:00 1970\n"},          {665571907, "Sun Feb 03 09:05:07 1991\n"},
        {666442800, "Wed Feb 13 11:00:00 1991\n"},  {-1, "Wed Dec 31 23:59:59 1969\n"},
        {2147483647, "Tue Jan 19 03:14:07 2038\n"},
    };
    for (const Case& c : cases) {
        const char* text = dos::ctime(&c.t);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text) << c.t;
    }
    // An unset TZ is not the same as an empty one, so the variable is removed when it was not
    // there before. tzset then makes the C library read it again for later tests.
    if (old_tz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(TextScreen, WithoutATerminalIsEightyByTwentyFiveAndSavesBlank) {
    harness::Session s({.graphics = false});
    // Descriptor 1 is standard output, the one the text screen's size depends on here.
    with_null_fd(1, [] {
        dos::text_info ti{};
        dos::gettextinfo(&ti);
        EXPECT_EQ(ti.screenwidth, 80);
        EXPECT_EQ(ti.screenheight, 25);
        EXPECT_EQ(ti.winleft, 1);
        EXPECT_EQ(ti.wintop, 1);
        EXPECT_EQ(ti.winright, 80);
        EXPECT_EQ(ti.winbottom, 25);
        EXPECT_EQ(ti.currmode, dos::C80);

        // 80 columns by 25 rows at two bytes a cell make 4000 bytes. The two beyond are filled
        // with 0xAA to show a write past the end.
        std::vector<unsigned char> buf(4000 + 2, 0xAA);
        EXPECT_EQ(dos::gettext(1, 1, 80, 25, buf.data()), 1);
        for (std::size_t i = 0; i < 4000; i += 2) {
            // Each cell is a character byte followed by its attribute byte, so the loop steps by
            // two: a space, then attribute 7.
            ASSERT_EQ(buf[i], ' ') << i;
            ASSERT_EQ(buf[i + 1], 7) << i;
        }
        EXPECT_EQ(buf[4000], 0xAA);  // nothing past the window
        EXPECT_EQ(dos::puttext(1, 1, 80, 25, buf.data()), 1);
        // Rectangles that are not on the screen are refused.
        EXPECT_EQ(dos::gettext(1, 1, 81, 25, buf.data()), 0);
        // Columns count from 1, so 0 lies off the left edge. The next call is refused because its
        // left column, 5, is to the right of its right column, 4.
        EXPECT_EQ(dos::gettext(0, 1, 80, 25, buf.data()), 0);
        EXPECT_EQ(dos::gettext(5, 1, 4, 25, buf.data()), 0);
    });
}

TEST(TextScreen, ATerminalGivesItsOwnSizeUpTo255) {
    // 300 columns and 256 rows both come back as 255; 256 is the smallest size over the limit. The
    // one-cell terminal shows that small sizes are passed on and not replaced by 80 by 25.
    struct Case {
        unsigned short cols, rows;
        int width, height;
    } cases[] = {{132, 43, 132, 43}, {300, 256, 255, 255}, {1, 1, 1, 1}};
    harness::Session s({.graphics = false});
    for (const Case& c : cases) {
        // A pseudo-terminal stands in for a real one. grantpt and unlockpt have to succeed before
        // its other end can be opened, and O_NOCTTY keeps it from becoming the test process's
        // controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(tty, 0);
        winsize ws{};
        ws.ws_col = c.cols;
        ws.ws_row = c.rows;
        ASSERT_EQ(::ioctl(tty, TIOCSWINSZ, &ws), 0);
        // Text still buffered for standard output has to go out now, or it could be flushed into
        // the pseudo-terminal while descriptor 1 points there.
        std::fflush(stdout);
        const int saved = ::dup(1);
        ::dup2(tty, 1);
        dos::text_info ti{};
        dos::gettextinfo(&ti);
        ::dup2(saved, 1);
        ::close(saved);
        ::close(tty);
        ::close(master);
        // The values are checked after descriptor 1 is back, so a failure message reaches the real
        // output.
        EXPECT_EQ(ti.screenwidth, c.width) << c.cols;
        EXPECT_EQ(ti.screenheight, c.height) << c.rows;
        EXPECT_EQ(ti.winright, c.width) << c.cols;
        EXPECT_EQ(ti.winbottom, c.height) << c.rows;
    }
}

TEST(TextScreen, GettextFailsWhenTheFaultIsInjected) {
    ::setenv("BELVO_FAULTS", "gettext", 1);
    {
        harness::Session s({.graphics = false});
        unsigned char buf[4000];
        EXPECT_EQ(dos::gettext(1, 1, 80, 25, buf), 0);
    }
    ::unsetenv("BELVO_FAULTS");
    // A rule read from the variable outlives the variable, so the reset is what keeps the fault
    // out of later tests.
    platform::reset();
}

TEST(Shell, WithoutATerminalReturnsAtOnce) {
    harness::Session s({.keys = "a", .graphics = false});
    with_null_fd(0, [] { dos::system("COMMAND.COM"); });
    // Not a single virtual microsecond passes: no shell is waited for.
    EXPECT_EQ(s.now_us(), 0u);
    EXPECT_EQ(s.take_trace(), (std::vector<std::string>{"system \"COMMAND.COM\""}));
    EXPECT_EQ(dos::getch(), 'a');  // keys typed ahead are still there
}

// With a terminal the user's shell runs with no command string at all; what
// is typed into the window meanwhile is dropped.
TEST(Shell, RunsTheUsersShellWithoutArgumentsAndDropsTypedKeys) {
    const std::string dir = harness::temp_dir();
    const std::string shell = dir + "/shell";
    {
        std::FILE* f = std::fopen(shell.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Each line of the script feeds one check below: the argument count goes to a file, the
        // sleep leaves time for typed keys to arrive, and 3 is the status system must hand back.
        std::fprintf(f, "#!/bin/sh\necho \"$#\" > '%s/args'\nsleep 0.05\nexit 3\n", dir.c_str());
        std::fclose(f);
        ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const char* old_shell = std::getenv("SHELL");
    const std::string saved_shell = old_shell ? old_shell : "";
    ::setenv("SHELL", shell.c_str(), 1);

    // b falls due 1 ms in, while the shell is still asleep, and c only after 10 s, well after it
    // has ended.
    harness::Session s({.keys = "+1ms b +10s c", .graphics = false});
    const int saved_in = ::dup(0);
    ::dup2(slave, 0);
    // With descriptor 0 on a terminal and SHELL naming the script, this call runs it and waits for
    // its end.
    const int result = dos::system("COMMAND.COM");
    ::dup2(saved_in, 0);
    ::close(saved_in);
    ::close(slave);
    ::close(master);
    if (old_shell)
        ::setenv("SHELL", saved_shell.c_str(), 1);
    else
        ::unsetenv("SHELL");

    EXPECT_EQ(result, 3);
    EXPECT_EQ(harness::read_file(dir + "/args"), "0\n");
    EXPECT_GT(s.now_us(), 1000u);  // the window was serviced meanwhile
    EXPECT_EQ(dos::getch(), 'c');  // b was typed into the window
}

// A quit that answers the shell's prompt box never starts the shell.
TEST(Shell, NotStartedWhenAQuitIsPending) {
    const std::string dir = harness::temp_dir();
    const std::string shell = dir + "/shell";
    {
        std::FILE* f = std::fopen(shell.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The script's one effect is a file, whose absence proves afterwards that it did not run.
        std::fprintf(f, "#!/bin/sh\ntouch '%s/ran'\n", dir.c_str());
        std::fclose(f);
        ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const char* old_shell = std::getenv("SHELL");
    const std::string saved_shell = old_shell ? old_shell : "";
    ::setenv("SHELL", shell.c_str(), 1);

    harness::Session s({.graphics = false});
    // The terminal and SHELL are set up just as in the test above, so the pending quit is what
    // keeps the shell from starting.
    platform::post_quit();
    const int saved_in = ::dup(0);
    ::dup2(slave, 0);
    const int result = dos::system("COMMAND.COM");
    ::dup2(saved_in, 0);
    ::close(saved_in);
    ::close(slave);
    ::close(master);
    if (old_shell)
        ::setenv("SHELL", saved_shell.c_str(), 1);
    else
        ::unsetenv("SHELL");

    EXPECT_EQ(result, -1);
    EXPECT_NE(::access((dir + "/ran").c_str(), F_OK), 0) << "the shell ran";
    // The call is traced even though it starts nothing.
    EXPECT_EQ(s.take_trace(), (std::vector<std::string>{"system \"COMMAND.COM\""}));
}

// Each part of the machine, moved off its start through the calls that
// use it, and how to tell it is back there.
struct MachinePart {
    const char* name;
    std::function<void()> move;
    // A check may disturb the part it looks at, as by drawing a pixel or a random number. It has
    // to put that back itself, because the checks also run one after another with no reset between
    // them.
    std::function<bool()> at_start;
};

// Its address is what matters: the core check asks whether the source is back to null.
platform::ProgramStatus some_status() {
    return {};
}

// The trace is taken by reference because the lambdas keep using it after this function returns,
// so the caller's vector must outlive the parts.
std::vector<MachinePart> machine_parts(std::vector<std::string>& trace, int first_rand) {
    using platform::g_machine;
    return {
        {"core",
         [] {
             platform::Options o;
             o.seed = 7;
             o.epoch = 1000;
             platform::set_options(o);
             platform::set_backend(std::make_unique<harness::FakeBackend>(2));
             dos::REGS r{};
             r.x.ax = 0x1200;
             r.h.bl = 0x36;
             dos::int86(0x10, &r, &r);  // the title shows
             // The order counts: the title must be showing before this key, the poll then ends it,
             // and b is posted afterwards so that a key is still waiting when the reset comes.
             platform::post_key('a');
             dos::kbhit();  // and a key ends it
             platform::post_key('b');
             platform::set_main_window({1, 2, 3, 4});
             platform::set_status_source(some_status);
             platform::set_start_notice("notice");
         },
         [] {
             const platform::Machine::Core& c = g_machine.core;
             return !platform::options().seed && !platform::options().epoch &&
                    platform::backend().display_code() == 8 &&
                    platform::phase() == platform::Phase::TitleScreen && !c.title_showing &&
                    !platform::has_key() && c.main_window.x == 0 && c.main_window.w == 640 &&
                    c.status == nullptr && c.start_notice.empty();
         }},
        {"quit", [] { platform::post_quit(); },
         [] { return !g_machine.quit.load() && !platform::quit_requested(); }},
        {"shell", [] { g_machine.shell_pid.store(42); }, [] { return platform::shell_pid() == 0; }},
        {"pacing",
         [] {
             platform::pacing::set_speed(5);
             platform::pacing::charge(platform::pacing::Work::Call);
         },
         [] { return platform::pacing::speed() == 1.0 && platform::pacing::work_mark() == 0u; }},
        {"trace", [&trace] { platform::trace::to_memory(&trace); },
         [&trace] {
             // The size is noted before a call that would be traced, and must not grow. Colour 15
             // is the starting colour, so the probe leaves the graphics part unmoved.
             const std::size_t traced = trace.size();
             bgi::setcolor(15);  // a traced call
             return !platform::trace::on() && trace.size() == traced;
         }},
        {"graphics",
         [] {
             int driver = 99, mode = 0;
             bgi::initgraph(&driver, &mode, "");  // fails, and graphresult says why
             bgi::setviewport(10, 20, 30, 40, 1);
             bgi::setcolor(3);
             g_machine.graphics.mode = 1;
         },
         [] {
             bgi::viewporttype v{};
             bgi::getviewsettings(&v);
             // putpixel's own clip is in step: (0, 0) is the screen's corner.
             bgi::putpixel(0, 0, 9);
             // With the viewport set by the move, putpixel(0, 0) would land at (10, 20), and the
             // corner would stay empty.
             const bool corner = platform::vga().screen.at(0, 0) == 9;
             // The probe's pixel is wiped, because the vga check that follows expects a screen of
             // zeros.
             platform::vga().screen.pixels[0] = 0;
             return v.left == 0 && v.top == 0 && v.right == 639 && v.bottom == 479 && v.clip &&
                    bgi::getcolor() == 15 && bgi::graphresult() == bgi::grOk &&
                    bgi::getgraphmode() == bgi::VGAHI && corner;
         }},
        {"vga",
         [] {
             platform::Vga& v = platform::vga();
             v.screen.pixels[1234] = 5;
             v.palette[3] = 60;
             v.border = 4;
             v.display_on = false;
             v.mode = platform::VideoMode::Graphics;
         },
         [] {
             const platform::Vga& v = platform::vga();
             for (std::uint8_t p : v.screen.pixels)
                 if (p != 0) return false;
             return v.palette == platform::kDefaultPalette && v.border == 0 && v.display_on &&
                    v.mode == platform::VideoMode::Text;
         }},
        {"console", [] { dos::textattr(0x1E); },
         [] {
             dos::text_info ti{};
             dos::gettextinfo(&ti);
             return ti.attribute == 7;
         }},
        {"session",
         [] {
             std::vector<platform::ScriptedKey> keys;
             platform::parse_key_script("@1s ENTER", keys);
             platform::script::play(std::move(keys), 5.0);
         },
         [] { return !g_machine.script.playing && !g_machine.script.timeout_s; }},
        // The rules live below the machine, with the file writer; the reset
        // forgets them all the same.
        {"faults",
         [] {
             // Forgetting the rules first makes the next fault call read the variable afresh. The
             // rule then holds although the variable is removed at once.
             platform::reset_faults();
             ::setenv("BELVO_FAULTS", "initgraph", 1);
             platform::fault("initgraph");
             ::unsetenv("BELVO_FAULTS");
         },
         [] { return !platform::fault("initgraph"); }},
        {"clib",
         [] {
             dos::srand(99);
             dos::rand();
         },
         [first_rand] {
             // The draw itself moves the generator on, so its state is put back before returning;
             // a second check would otherwise get the second number.
             const bool fresh = dos::rand() == first_rand;
             g_machine.clib = {};
             return fresh;
         }},
        {"autotype",
         [] {
             platform::autotype::start({1, 2, 3});
         },
         [] {
             return !g_machine.autotype.on && platform::autotype::next_due() == platform::kForever;
         }},
    };
}

TEST(Machine, ResetPutsEveryPartBackToItsStart) {
    platform::reset();
    // Taken straight after a reset, this is the first number of a fresh generator, which the clib
    // part compares with. The draw moves that part, hence the second reset below.
    const int first_rand = dos::rand();
    std::vector<std::string> trace;
    const std::vector<MachinePart> parts = machine_parts(trace, first_rand);
    platform::reset();
    for (const MachinePart& part : parts) {
        SCOPED_TRACE(part.name);
        // Checking before the move, after it and after the reset rules out a check that is stuck
        // on one answer.
        ASSERT_TRUE(part.at_start());
        part.move();
        EXPECT_FALSE(part.at_start()) << "the part did not move";
        platform::reset();
        EXPECT_TRUE(part.at_start());
        platform::reset();
    }
    // And all of them at once.
    for (const MachinePart& part : parts) part.move();
    platform::reset();
    for (const MachinePart& part : parts) EXPECT_TRUE(part.at_start()) << part.name;
    platform::reset();
}

TEST(Exit, UnwindsWithTheStatusAndSilencesTheSpeaker) {
    harness::Session s({.graphics = false});
    for (int status : {0, 3, 255}) {
        try {
            dos::exit(status);
            // Reached only if exit comes back, since it leaves by throwing. The loop also shows
            // that one session survives several exits.
            ADD_FAILURE() << "exit returned";
        } catch (const platform::ProcessExit& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

}  // namespace
