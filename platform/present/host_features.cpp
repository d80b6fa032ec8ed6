/*
 * Maps function keys to host actions, carries them out on the Desktop and builds the text that a
 * backend shows. A press enters through key(), which asks host_action() what it means and calls
 * the matching method; those methods report through notify(). The notice then waits for
 * overlay_lines(), which also takes in notices from the run itself. Times are compared as plain
 * microsecond counts, so the now_us of these calls must come from one clock.
 */
#include "platform/present/host_features.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/files/user_dirs.hpp"
#include "platform/present/pace.hpp"
#include "platform/present/session_file.hpp"

namespace platform::present {

HostAction host_action(const KeyPress& k) {
    if (k.function_key < 9 || k.function_key > 12) return HostAction::None;
    const bool mods = k.ctrl || k.shift || k.alt || k.gui;
    const bool ctrl_only = k.ctrl && !k.shift && !k.alt && !k.gui;
    // Ctrl with F11 and F12 is the pace, with F9 the session; any other
    // modifier leaves the key to the program.
    if (mods && !(ctrl_only && k.function_key != 10)) return HostAction::None;
    if (ctrl_only && k.function_key == 9)
        return k.repeat ? HostAction::Ignored : HostAction::SaveSession;
    // Holding Ctrl+F11 or Ctrl+F12 steps the pace on with each repeat. Repeats of the plain keys
    // stop here, or a held F9 would start and stop recording over and over.
    if (k.repeat && !ctrl_only) return HostAction::Ignored;
    // Ctrl+F10 went back as None and Ctrl+F9 was dealt with, so Ctrl alone now means F11 or F12.
    if (ctrl_only) return k.function_key == 12 ? HostAction::Faster : HostAction::Slower;
    switch (k.function_key) {
        case 9:
            return HostAction::Record;
        case 10:
            return HostAction::Overlay;
        case 11:
            return HostAction::Fullscreen;
        default:
            return HostAction::Screenshot;
    }
}

std::string pace_text(double pace) {
    if (pace <= 0) return "as fast as possible";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%gx", pace);
    return buf;
}

std::string short_pace_text(double pace) {
    if (pace <= 0) return "max";
    // The fewest decimals that read back as the pace (paces stay within
    // 0.1 .. 1024, where no exponent is needed).
    char buf[64];
    // 0.125 is tried as 0, 0.1, 0.12 and 0.125, and the last reads back equal. If no try matches,
    // the text with 16 decimals stands.
    for (int decimals = 0; decimals < 17; ++decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, pace);
        if (std::strtod(buf, nullptr) == pace) break;
    }
    return std::string(buf) + "x";
}

std::string screenshot_name(std::time_t when) {
    const std::string path = timestamped_name("", when, "png");
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return path.substr(path.rfind('/') + 1);
}

std::string session_name(std::time_t when) {
    const std::string path = timestamped_name("", when, kSessionExtension);
    return path.substr(path.rfind('/') + 1);
}

const std::vector<std::string>& shell_notice() {
    static const std::vector<std::string> lines = {
        "The shell runs in the terminal Belvo was started from.",
        "Type exit there to come back to the patterns."};
    return lines;
}

HostAction HostFeatures::key(const KeyPress& key, std::uint64_t now_us) {
    const HostAction action = host_action(key);
    switch (action) {
        case HostAction::Record:
            record(now_us);
            break;
        case HostAction::Overlay:
            overlay_on_ = !overlay_on_;
            break;
        case HostAction::Screenshot:
            screenshot(now_us);
            break;
        case HostAction::Slower:
        case HostAction::Faster:
            step_pace(action == HostAction::Faster, now_us);
            break;
        case HostAction::SaveSession:
            save_session(now_us);
            break;
        case HostAction::None:
        case HostAction::Ignored:
        case HostAction::Fullscreen:
            break;
    }
    return action;
}

double HostFeatures::step_pace(bool faster, std::uint64_t now_us) {
    const double now = desktop_.pace();
    // If a run held 8 at most, asking for 16 would leave held_ at 8 and asked_ at 16; the next
    // faster step then goes to 32, the next slower one to 8. If the pace was changed elsewhere, it
    // no longer equals held_ and the step starts from the real pace.
    const double from = asked_ && held_ == now ? *asked_ : now;
    const double pace = next_pace(from, faster);
    desktop_.set_pace(pace);
    asked_ = pace;
    // Read back after set_pace(), because the run may have taken another value than the one asked
    // for.
    held_ = desktop_.pace();
    notify("Pace " + pace_text(pace), now_us);
    return pace;
}

void HostFeatures::record(std::uint64_t now_us) {
    Recorder* recorder = desktop_.recorder();
    if (!recorder) return notify("No recording in this build", now_us);
    const Recorder::Toggled t = recorder->toggle();
    if (t.started)
        notify(t.ok ? "Recording to " + t.name : "Not recording: " + t.error, now_us);
    else
        notify(t.ok ? "Recording saved: " + t.name : "Recording not saved: " + t.error, now_us);
}

void HostFeatures::screenshot(std::uint64_t now_us) {
    std::string error;
    const std::string path = desktop_.save_screenshot(error);
    // An empty path is how a failed save shows; error then holds the reason. It goes to stderr as
    // well because the notice soon disappears.
    if (path.empty()) {
        std::fprintf(stderr, "belvo: screenshot not saved: %s\n", error.c_str());
        notify("Screenshot not saved: " + error, now_us);
    } else {
        notify("Saved " + path.substr(path.rfind('/') + 1), now_us);
    }
}

void HostFeatures::save_session(std::uint64_t now_us) {
    std::string error;
    const std::string path = desktop_.save_session(error);
    if (path.empty()) {
        std::fprintf(stderr, "belvo: session not saved: %s\n", error.c_str());
        notify("Session not saved: " + error, now_us);
    } else {
        notify("Session saved: " + path.substr(path.rfind('/') + 1), now_us);
    }
}

void HostFeatures::notify(const std::string& line, std::uint64_t now_us, std::uint64_t for_us) {
    // There is one slot and no queue: the new text drops whatever was still showing.
    notice_ = line;
    notice_until_ = now_us + for_us;
}

void HostFeatures::show_start_notice(std::uint64_t now_us) {
    if (start_notice_shown_) return;
    // Set before the notice is asked for, so an empty one also counts as shown and later calls do
    // nothing.
    start_notice_shown_ = true;
    if (const std::string notice = desktop_.start_notice(); !notice.empty())
        notify(notice, now_us, kStartNoticeUs);
}

void HostFeatures::greet_first_start(bool may_greet, const std::string& settings_file,
                                     std::uint64_t now_us) {
    if (!may_greet) return;
    const std::string& path = settings_file;
    // An empty path cannot be looked up and counts as no file, so the greeting is shown.
    if (!path.empty() && ::access(path.c_str(), F_OK) == 0) return;
    notify("Press F10 for the host keys", now_us, 5000000);
}

std::vector<std::string> HostFeatures::overlay_lines(std::uint64_t now_us,
                                                     bool flash_holding) const {
    std::vector<std::string> lines;
    unsigned count = 0;
    std::string run_notice = desktop_.notice(count);
    // A changed count marks a new notice from the run. It overwrites the host's own notice and
    // stays for five seconds from this call, not from when the run raised it; with an unchanged
    // count the returned text is dropped.
    if (count != run_notices_) {
        run_notices_ = count;
        notice_ = std::move(run_notice);
        notice_until_ = now_us + 5000000;
    }
    if (overlay_on_) {
        const ProgramStatus st = desktop_.status();
        char buf[128];
        if (st.shape > 0)
            std::snprintf(buf, sizeof buf, "Shape %d %s, %s", st.shape, st.routine,
                          st.locked ? "locked" : "random");
        else
            std::snprintf(buf, sizeof buf, "Shape: none yet");
        lines.push_back(buf);
        if (st.symmetry == 0)
            lines.push_back("No symmetry");
        else
            lines.push_back("Symmetry " + std::to_string(st.symmetry) + "-way");
        lines.push_back(std::string("XOR lines ") + (st.xor_mode ? "on" : "off") +
                        (st.paused ? ", paused" : ""));
        lines.push_back("Pace " + pace_text(desktop_.pace()));
        const Recorder* recorder = desktop_.recorder();
        if (recorder && recorder->recording()) lines.push_back("Recording (F9 stops)");
        if (flash_holding) lines.push_back("Flash guard: holding a change");
        lines.push_back("");
        lines.push_back("F9  record       F10 this overlay");
        lines.push_back("F11 fullscreen   F12 screenshot");
        lines.push_back("Ctrl+F11/F12     slower/faster");
        lines.push_back("Ctrl+F9          save the session");
    }
    // Splits the notice at newlines. For "One\nTwo", 7 characters long, a and b run 0..3 and 4..7,
    // then a is 8 and the loop ends. The min() turns npos into the end of the text for the last
    // line.
    if (now_us < notice_until_)
        for (std::size_t a = 0, b; a <= notice_.size(); a = b + 1) {
            b = std::min(notice_.find('\n', a), notice_.size());
            lines.push_back(notice_.substr(a, b - a));
        }
    return lines;
}

std::string HostFeatures::title(Phase phase) const {
    std::string title = "Belvo";
    if (phase != Phase::Running) return title;
    const ProgramStatus st = desktop_.status();
    if (st.shape > 0) title += " - " + std::to_string(st.shape) + " " + st.routine;
    // With no shape yet that part of the title is left out, while a symmetry of 0 is spelled out.
    title += st.symmetry ? " - " + std::to_string(st.symmetry) + "-way" : " - no symmetry";
    if (st.paused) title += " - paused";
    const Recorder* recorder = desktop_.recorder();
    if (recorder && recorder->recording()) title += " - recording";
    return title;
}

}  // namespace platform::present
