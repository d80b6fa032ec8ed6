// The host features the window and the page share: host keys, pace steps,
// the overlay's lines, the title, the notices.
#include "platform/present/host_features.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using platform::Phase;
using platform::ProgramStatus;
using platform::Recorder;
using platform::present::HostAction;
using platform::present::HostFeatures;
using platform::present::KeyPress;

// A recorder without files. A test puts the answer it wants into next and may set on directly, to
// choose whether the coming toggle is a start or a stop.
class FakeRecorder final : public Recorder {
  public:
    bool recording() const override { return on; }
    Toggled toggle() override {
        // Works on a copy, so next stays as the test planned it for later toggles.
        Toggled t = next;
        // Set before on changes, and even when the toggle fails. That is how a failed start can be
        // told from a failed stop. Only a successful toggle changes the state.
        t.started = !on;
        if (t.ok) on = !on;
        return t;
    }
    bool on = false;
    Toggled next{false, true, "belvo-20260101-120000.gif", ""};
};

// Hands its public members to HostFeatures through the Desktop interface. Tests change them
// between calls, and HostFeatures must see the new values.
class FakeDesktop final : public platform::Desktop {
  public:
    ProgramStatus status() const override { return st; }
    double pace() const override { return pace_; }
    // A run that holds the pace in a narrower range than the ladder's.
    void set_pace(double pace) override { pace_ = pace > most ? most : pace; }
    // Returns a full path on success, though the notice shows only the file name; on failure it
    // fills error and returns no path.
    std::string save_screenshot(std::string& error) override {
        error = screenshot_error;
        return screenshot_error.empty() ? "/home/u/Pictures/belvo-20260101-120000.png" : "";
    }
    // Null stands for a build that cannot record. Otherwise the pointer leads to a member, so the
    // desktop keeps ownership.
    Recorder* recorder() override { return has_recorder ? &rec : nullptr; }
    std::string start_notice() const override { return notice; }

    ProgramStatus st;
    double pace_ = 1;
    double most = 1024;
    std::string screenshot_error;
    FakeRecorder rec;
    bool has_recorder = true;
    std::string notice;
};

// None leaves the key to the program, while Ignored keeps it from the program without acting. A
// held F9 is Ignored, so its repeats neither toggle the recording nor reach the program.
TEST(HostFeatures, KeysToActions) {
    struct Case {
        // Filled from the left, with ctrl second and repeat sixth; whatever is left out is false.
        KeyPress key;
        HostAction action;
    } cases[] = {
        {{9}, HostAction::Record},
        {{10}, HostAction::Overlay},
        {{11}, HostAction::Fullscreen},
        {{12}, HostAction::Screenshot},
        {{11, true}, HostAction::Slower},
        {{12, true}, HostAction::Faster},
        // The pace repeats while held; the others act once.
        {{12, true, false, false, false, true}, HostAction::Faster},
        {{9, false, false, false, false, true}, HostAction::Ignored},
        {{11, false, false, false, false, true}, HostAction::Ignored},
        // Other keys and other modifiers belong to the program.
        {{0}, HostAction::None},
        {{8}, HostAction::None},
        {{9, true}, HostAction::SaveSession},
        {{9, true, false, false, false, true}, HostAction::Ignored},
        {{10, true}, HostAction::None},
        {{12, false, true}, HostAction::None},
        {{11, true, true}, HostAction::None},
        {{12, false, false, true}, HostAction::None},
        {{12, false, false, false, true}, HostAction::None},
    };
    for (const Case& c : cases) {
        const KeyPress& k = c.key;
        EXPECT_EQ(platform::present::host_action(k), c.action)
            << "F" << k.function_key << " ctrl " << k.ctrl << " shift " << k.shift << " alt "
            << k.alt << " gui " << k.gui << " repeat " << k.repeat;
    }
}

TEST(HostFeatures, OverlayLinesForAStatus) {
    FakeDesktop d;
    HostFeatures f(d);
    EXPECT_TRUE(f.overlay_lines(0).empty());
    f.key({10}, 0);
    // In order: shape number, name, locked, symmetry, XOR lines, paused.
    d.st = {20, "ellipses8", true, 8, true, true};
    d.pace_ = 0;
    d.rec.on = true;
    const std::vector<std::string> want = {"Shape 20 ellipses8, locked",
                                           "Symmetry 8-way",
                                           "XOR lines on, paused",
                                           "Pace as fast as possible",
                                           "Recording (F9 stops)",
                                           "Flash guard: holding a change",
                                           "",
                                           "F9  record       F10 this overlay",
                                           "F11 fullscreen   F12 screenshot",
                                           "Ctrl+F11/F12     slower/faster",
                                           "Ctrl+F9          save the session"};
    // The second argument adds the flash guard line. The recording line appears only while the
    // recorder is on.
    EXPECT_EQ(f.overlay_lines(0, true), want);
    d.st = {};
    // Set by hand because a default status has 4-way symmetry, which the title test shows.
    d.st.symmetry = 0;
    d.pace_ = 0.5;
    d.rec.on = false;
    const std::vector<std::string> lines = f.overlay_lines(0);
    // Three status lines, the pace, a blank and four lines of key help; the recording and flash
    // guard lines are gone.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Shape: none yet");
    EXPECT_EQ(lines[1], "No symmetry");
    EXPECT_EQ(lines[2], "XOR lines off");
    EXPECT_EQ(lines[3], "Pace 0.5x");
    // F10 again hides it; a notice shows on its own, line by line, until
    // its time is up.
    f.key({10}, 0);
    // Shown from 100 for 50, so it is still there at 149 and gone at 150.
    f.notify("one\ntwo", 100, 50);
    EXPECT_EQ(f.overlay_lines(149), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(f.overlay_lines(150).empty());
}

TEST(HostFeatures, TitleText) {
    FakeDesktop d;
    HostFeatures f(d);
    // Outside the Running phase the title stays plain, even with a shape set and a recording on. A
    // default status has no shape yet, so only its symmetry is added.
    struct Case {
        Phase phase;
        ProgramStatus st;
        bool recording;
        const char* title;
    } cases[] = {
        {Phase::TitleScreen, {7, "boxes3", false, 4, false, false}, true, "Belvo"},
        {Phase::BuildingScreen, {}, false, "Belvo"},
        {Phase::Running, {}, false, "Belvo - 4-way"},
        {Phase::Running, {7, "boxes3", false, 4, false, false}, false, "Belvo - 7 boxes3 - 4-way"},
        {Phase::Running,
         {45, "tile 5x5", true, 0, false, true},
         true,
         "Belvo - 45 tile 5x5 - no symmetry - paused - recording"},
    };
    for (const Case& c : cases) {
        d.st = c.st;
        d.rec.on = c.recording;
        EXPECT_EQ(f.title(c.phase), c.title);
    }
}

// The last line of what the overlay shows: the notice.
std::string notice(const HostFeatures& f) {
    // Read at time 0, as the tests using this helper also set their notices at 0 and none has run
    // out.
    const std::vector<std::string> lines = f.overlay_lines(0);
    // back() on an empty vector is undefined, hence the check.
    return lines.empty() ? "" : lines.back();
}

TEST(HostFeatures, PaceStepsGoOnFromWhatWasAsked) {
    FakeDesktop d;
    d.most = 1000;  // 1024x asked holds 1000x
    d.pace_ = 512;
    HostFeatures f(d);
    EXPECT_EQ(f.key({12, true}, 0), HostAction::Faster);
    EXPECT_EQ(d.pace_, 1000);
    // The notice names the step asked for, although the desktop holds 1000.
    EXPECT_EQ(notice(f), "Pace 1024x");
    // From the step asked for, not from 1000x, which would give 1024x again.
    EXPECT_EQ(f.step_pace(true, 0), 0);
    EXPECT_EQ(notice(f), "Pace as fast as possible");
    // The step down from "as fast as possible" is 1024. The result is again the pace asked for,
    // not the 1000 that the desktop settles on.
    EXPECT_EQ(f.step_pace(false, 0), 1024);
    // A pace set meanwhile by someone else is where the next step starts.
    d.pace_ = 3;
    // 3 is not a step of the ladder; going slower from it lands on the next step below, 2.
    EXPECT_EQ(f.step_pace(false, 0), 2);
    EXPECT_EQ(notice(f), "Pace 2x");
}

TEST(HostFeatures, RecordAndScreenshotNotices) {
    FakeDesktop d;
    HostFeatures f(d);
    // The same key starts and stops, so the two presses give two different notices.
    f.key({9}, 0);
    EXPECT_EQ(notice(f), "Recording to belvo-20260101-120000.gif");
    f.key({9}, 0);
    EXPECT_EQ(notice(f), "Recording saved: belvo-20260101-120000.gif");
    // The recorder is off at this point, so the refused toggle counts as a failed start.
    d.rec.next = {false, false, "", "no home folder to save the recording in"};
    f.record(0);
    EXPECT_EQ(notice(f), "Not recording: no home folder to save the recording in");
    // Turned on by hand to make the next refusal a failed stop. ok is still false from the line
    // that replaced next, so only the error text changes.
    d.rec.on = true;
    d.rec.next.error = "disk full";
    f.record(0);
    EXPECT_EQ(notice(f), "Recording not saved: disk full");
    d.has_recorder = false;
    f.record(0);
    EXPECT_EQ(notice(f), "No recording in this build");

    f.key({12}, 0);
    EXPECT_EQ(notice(f), "Saved belvo-20260101-120000.png");
    d.screenshot_error = "Permission denied";
    // A failed screenshot is reported twice, on stderr and as a notice, so stderr is captured and
    // compared in full.
    testing::internal::CaptureStderr();
    f.screenshot(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "belvo: screenshot not saved: Permission denied\n");
    EXPECT_EQ(notice(f), "Screenshot not saved: Permission denied");
}

TEST(HostFeatures, StartNoticeOnce) {
    FakeDesktop d;
    d.notice = "settings: line 3 left out";
    HostFeatures f(d);
    f.show_start_notice(0);
    // The end is exclusive: the last microsecond still shows the notice, the next one does not.
    EXPECT_EQ(f.overlay_lines(platform::kStartNoticeUs - 1).back(), d.notice);
    EXPECT_TRUE(f.overlay_lines(platform::kStartNoticeUs).empty());
    // A second start notice would replace this one, so finding "other" at the end shows that the
    // repeated call did nothing.
    f.notify("other", 0);
    f.show_start_notice(0);
    EXPECT_EQ(notice(f), "other");
}

TEST(HostFeatures, PageTexts) {
    using platform::present::short_pace_text;
    // 0 means no limit. Other values keep the digits they need and no more: 0.3 has no trailing
    // noise and 1000 no decimal point.
    EXPECT_EQ(short_pace_text(0), "max");
    EXPECT_EQ(short_pace_text(0.125), "0.125x");
    EXPECT_EQ(short_pace_text(0.3), "0.3x");
    EXPECT_EQ(short_pace_text(1000), "1000x");
    EXPECT_EQ(short_pace_text(1.2345678), "1.2345678x");
    // regex_match has to cover the whole string, so this pins down the name's shape: eight digits
    // for the date, six for the time and the ending, with nothing before or after.
    EXPECT_TRUE(std::regex_match(platform::present::screenshot_name(1767268800),
                                 std::regex("belvo-20(25|26)[0-9]{4}-[0-9]{6}\\.png")));
}

}  // namespace
