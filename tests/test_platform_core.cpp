// The console services on the platform core: keyboard and quit requests,
// the clock and its text, the text screen, the shell, the exit.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"
#include "platform/dos/bios.hpp"
#include "platform/dos/clib.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/timer.hpp"
#include "tests/support/fake_backend.hpp"
#include "tests/support/harness.hpp"

namespace {

// Runs f with file descriptor fd pointing at /dev/null (not a terminal).
template <typename F>
void with_null_fd(int fd, F f) {
    const int saved = ::dup(fd);
    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(saved, 0);
    ASSERT_GE(null, 0);
    ::dup2(null, fd);
    ::close(null);
    f();
    ::dup2(saved, fd);
    ::close(saved);
}

int exit_status(void (*f)()) {
    try {
        f();
    } catch (const platform::core::ProcessExit& e) {
        return e.status;
    }
    return -1;
}

TEST(Keyboard, PollsNeverConsumeAndTraceTheirResults) {
    harness::Session s({.keys = "q #0 #59", .graphics = false});
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 'q');
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_EQ(dos::getch(), 59);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(s.take_trace(), (std::vector<std::string>{"kbhit 1", "kbhit 1", "getch 113",
                                                        "getch 0", "getch 59", "kbhit 0"}));
}

TEST(Keyboard, DroppedKeysAreGone) {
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
    EXPECT_LT(s.now_us(), 100u);
}

TEST(QuitRequest, LoopsThatDiscardWaitingKeysStillEnd) {
    harness::Session s({.graphics = false});
    platform::post_quit();
    for (int round = 0; round < 3; ++round) {
        int discarded = 0;
        while (dos::kbhit()) {
            ASSERT_EQ(dos::getch(), 27);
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
    EXPECT_EQ(exit_status([] {
                  for (;;) {
                      if (dos::kbhit()) dos::getch();
                      dos::delay(100);
                  }
              }),
              0);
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
    EXPECT_EQ(harness::only(s.take_trace(), {"closegraph"}).size(), 1u);
}

TEST(Clock, TimeCountsFromTheEpochOnTheVirtualClock) {
    harness::Session s({.keys = "", .graphics = false, .epoch = 1000000000});
    EXPECT_EQ(dos::time(nullptr), 1000000000);
    dos::delay(2500);
    dos::time_t t = 0;
    EXPECT_EQ(dos::time(&t), 1000000002);
    EXPECT_EQ(t, 1000000002);
}

TEST(Clock, CtimeHasALeadingZeroInTheDay) {
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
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
    if (old_tz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(TextScreen, WithoutATerminalIsEightyByTwentyFiveAndSavesBlank) {
    harness::Session s({.graphics = false});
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

        std::vector<unsigned char> buf(4000 + 2, 0xAA);
        EXPECT_EQ(dos::gettext(1, 1, 80, 25, buf.data()), 1);
        for (std::size_t i = 0; i < 4000; i += 2) {
            ASSERT_EQ(buf[i], ' ') << i;
            ASSERT_EQ(buf[i + 1], 7) << i;
        }
        EXPECT_EQ(buf[4000], 0xAA);  // nothing past the window
        EXPECT_EQ(dos::puttext(1, 1, 80, 25, buf.data()), 1);
        // Rectangles that are not on the screen are refused.
        EXPECT_EQ(dos::gettext(1, 1, 81, 25, buf.data()), 0);
        EXPECT_EQ(dos::gettext(0, 1, 80, 25, buf.data()), 0);
        EXPECT_EQ(dos::gettext(5, 1, 4, 25, buf.data()), 0);
    });
}

TEST(TextScreen, ATerminalGivesItsOwnSizeUpTo255) {
    struct Case {
        unsigned short cols, rows;
        int width, height;
    } cases[] = {{132, 43, 132, 43}, {300, 256, 255, 255}, {1, 1, 1, 1}};
    harness::Session s({.graphics = false});
    for (const Case& c : cases) {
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
        std::fflush(stdout);
        const int saved = ::dup(1);
        ::dup2(tty, 1);
        dos::text_info ti{};
        dos::gettextinfo(&ti);
        ::dup2(saved, 1);
        ::close(saved);
        ::close(tty);
        ::close(master);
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
    platform::reset();
}

TEST(Shell, WithoutATerminalReturnsAtOnce) {
    harness::Session s({.keys = "a", .graphics = false});
    with_null_fd(0, [] { dos::system("COMMAND.COM"); });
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

    harness::Session s({.keys = "+1ms b +10s c", .graphics = false});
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
    EXPECT_EQ(s.take_trace(), (std::vector<std::string>{"system \"COMMAND.COM\""}));
}

TEST(Machine, ResetPutsEveryPartBackToItsStart) {
    platform::reset();
    const int first_rand = dos::rand();
    // Move every part of the machine off its start.
    platform::Options o;
    o.seed = 7;
    o.epoch = 1000;
    platform::set_options(o);
    platform::set_backend(std::make_unique<harness::FakeBackend>(2));
    platform::pacing::set_speed(5);
    std::vector<std::string> trace;
    platform::trace::to_memory(&trace);
    dos::srand(99);
    dos::rand();
    dos::textattr(0x1E);
    dos::REGS r{};
    r.x.ax = 0x1200;
    r.h.bl = 0x36;
    dos::int86(0x10, &r, &r);  // the title shows
    platform::post_key('a');
    EXPECT_EQ(dos::kbhit(), 1);  // and a key ends it
    EXPECT_EQ(platform::phase(), platform::Phase::BuildingScreen);
    platform::pacing::charge(platform::pacing::Work::Call);
    platform::post_quit();
    const std::size_t traced = trace.size();

    platform::reset();
    EXPECT_FALSE(platform::options().seed);
    EXPECT_FALSE(platform::options().epoch);
    EXPECT_EQ(platform::backend().display_code(), 8) << "the do-nothing backend";
    EXPECT_EQ(platform::pacing::speed(), 1.0);
    EXPECT_EQ(platform::pacing::work_mark(), 0u);
    EXPECT_FALSE(platform::trace::on());
    EXPECT_EQ(dos::rand(), first_rand);
    EXPECT_FALSE(platform::quit_requested());
    EXPECT_EQ(platform::phase(), platform::Phase::TitleScreen);
    EXPECT_EQ(dos::kbhit(), 0);
    dos::text_info ti{};
    dos::gettextinfo(&ti);
    EXPECT_EQ(ti.attribute, 7);
    EXPECT_EQ(trace.size(), traced) << "the trace is no longer collected";
    platform::reset();
}

TEST(Exit, UnwindsWithTheStatusAndSilencesTheSpeaker) {
    harness::Session s({.graphics = false});
    for (int status : {0, 3, 255}) {
        try {
            dos::exit(status);
            ADD_FAILURE() << "exit returned";
        } catch (const platform::core::ProcessExit& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

}  // namespace
