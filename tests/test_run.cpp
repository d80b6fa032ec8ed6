// The process entry on a backend that is not the headless one: what the
// core does for every backend (the key script, the timeout, the picture at
// the exit) and how fast it honours a quit, on a clock the test controls.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/core.hpp"
#include "platform/core/pacing.hpp"
#include "platform/entry/run.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pngread.hpp"

namespace {

// A backend whose clock moves only when it is waited on, and which the core
// takes for a real-time one (the run is not --headless): the window and the
// screensaver as the core sees them, without a display.
class ClockBackend : public platform::Backend {
  public:
    int display_code() override { return 8; }
    bool begin_graphics(std::string&) override { return true; }
    void end_graphics() override {}
    std::uint64_t now_us() override { return now; }
    void service() override {}
    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        if (on_wait) on_wait(now);
        if (wake_on_key && platform::quit_requested()) return;
        if (deadline_us == platform::kForever) throw std::runtime_error("a wait without end");
        if (deadline_us > now) now = deadline_us;
    }
    void idle() override { now += 16000; }
    void speaker(unsigned) override {}
    void shutdown(int) override { ended_at = now; }

    std::uint64_t now = 0;
    std::uint64_t ended_at = 0;
    // Called at every wait with the clock: a signal arriving meanwhile.
    std::function<void(std::uint64_t)> on_wait;
};

struct Result {
    int status = -1;
    std::string out, err;
    std::uint64_t ended_at = 0;
};

// Runs the whole program through the process entry on a ClockBackend, in
// a fresh directory.
Result run_on_clock(const std::vector<std::string>& options,
                    std::function<void(std::uint64_t)> on_wait = {}) {
    harness::Session session({.graphics = false});
    const std::string dir = harness::temp_dir();
    char cwd[4096];
    EXPECT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(::chdir(dir.c_str()), 0);

    ClockBackend* clock = nullptr;
    platform::RunSetup setup;
    setup.program = belvo::main;
    setup.shapes = belvo::shapecount;
    setup.make_backend = [&](platform::Options&) {
        auto b = std::make_unique<ClockBackend>();
        b->on_wait = on_wait;
        clock = b.get();
        return b;
    };
    std::vector<std::string> line = {"belvo", "--seed", "7", "--epoch", "666442800"};
    line.insert(line.end(), options.begin(), options.end());
    Result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = platform::run(line, setup);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    if (clock) r.ended_at = clock->ended_at;
    EXPECT_EQ(::chdir(cwd), 0);
    // The program keeps its text-screen copy to the end of the process.
    dos::free(belvo::textscrn);
    belvo::textscrn = nullptr;
    return r;
}

TEST(RealTimeRun, KeysArriveOnTheBackendsClockAndThePictureIsWritten) {
    const std::string png = harness::temp_dir() + "/w.png";
    const Result r = run_on_clock({"--keys", "@1s ENTER @3s ! @4s X", "--png", png});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("symmetry       =    4\n"), std::string::npos) << r.out;
    // The X at 4 s ended the run: not before, and not long after.
    EXPECT_GE(r.ended_at, 4000000u);
    EXPECT_LT(r.ended_at, 4200000u);
    pngread::Image image;
    ASSERT_TRUE(pngread::read(png, image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(image.at(0, 0), 0xFFFF55u) << "the screen's yellow frame";

    // ESC leaves graphics first: the picture is the screen as it last stood.
    const std::string esc = harness::temp_dir() + "/esc.png";
    EXPECT_EQ(run_on_clock({"--keys", "@1s ENTER @4s ESC", "--png", esc}).status, 0);
    pngread::Image shown;
    ASSERT_TRUE(pngread::read(esc, shown));
    EXPECT_EQ(shown.at(0, 0), 0xFFFF55u);
}

TEST(RealTimeRun, TimeoutEndsTheRunWith70) {
    // The title screen waits for a key that never comes.
    const Result r = run_on_clock({"--timeout", "2"});
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, "belvo: timeout after 2 s\n");
    EXPECT_GE(r.ended_at, 2000000u);
    EXPECT_LT(r.ended_at, 2300000u);
    // Without --timeout a real-time run has no limit: the script's last key
    // decides (the headless default of 600 s does not apply).
    const Result long_run = run_on_clock({"--keys", "@1s ENTER @2s P @700s X"});
    EXPECT_EQ(long_run.status, 0) << long_run.err;
    EXPECT_GE(long_run.ended_at, 700000000u);
}

TEST(RealTimeRun, UnwritablePictureIsStatus74) {
    const Result r = run_on_clock(
        {"--keys", "@1s ENTER @2s X", "--png", harness::temp_dir() + "/no/such/dir/w.png"});
    EXPECT_EQ(r.status, 74);
    EXPECT_EQ(r.err.rfind("belvo: ", 0), 0u) << r.err;
}

// A quit (a signal, the window closed) is honoured within half a second,
// even in the middle of the seconds that a picture save charges.
TEST(RealTimeRun, AQuitEndsTheRunWithinHalfASecondWhateverIsCharged) {
    for (const std::uint64_t quit_at : {2100000u, 5000000u}) {
        bool posted = false;
        const Result r = run_on_clock({"--keys", "@1s ENTER @2s F"}, [&](std::uint64_t now) {
            if (!posted && now >= quit_at) {
                posted = true;
                platform::post_quit();
            }
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(posted);
        EXPECT_LT(r.ended_at, quit_at + 500000) << quit_at;
    }
}

TEST(Pacing, AQuitEndsALongWaitForChargedWork) {
    harness::Session session({.graphics = false});
    auto owned = std::make_unique<ClockBackend>();
    ClockBackend& clock = *owned;
    clock.on_wait = [](std::uint64_t) { platform::post_quit(); };
    platform::set_backend(std::move(owned));
    platform::pacing::set_speed(1);
    // Five seconds of work charged in one step, a quit at its first wait.
    platform::pacing::charge_call(platform::pacing::Work::ReadPixel, 5000000);
    EXPECT_LE(clock.now, 100000u);
    // Further work is not waited for at all.
    platform::pacing::charge_call(platform::pacing::Work::ReadPixel, 5000000);
    EXPECT_LE(clock.now, 100000u);
    platform::set_backend(nullptr);
}

}  // namespace
