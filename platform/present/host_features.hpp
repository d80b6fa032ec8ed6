// The host's own features, written once for every backend that offers
// them (the SDL window, the browser page): the host keys and what each
// does, the pace steps, the info overlay's lines, the notices on it, the
// window's title and the names of saved screenshots. Pure C++ on the
// backend contract's Desktop: a backend hands in its key presses and its
// clock and shows what comes back; fullscreen is its own.
//
// The window's keys, which the program never sees: F9 records, F10 shows
// the overlay, F11 fullscreen, F12 saves a screenshot, Ctrl+F11 and
// Ctrl+F12 step the pace slower and faster over the ladder of
// platform/present/pace.hpp, Ctrl+F9 saves the session so far. The page has buttons for the pace
// and the screenshot instead (the browser keeps F11 and F12).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace platform::present {

// A key as a backend reads it: which function key (1..12, 0 for any
// other), the modifiers held, and whether it is the key's auto-repeat.
struct KeyPress {
    int function_key = 0;
    bool ctrl = false, shift = false, alt = false, gui = false;
    bool repeat = false;
};

enum class HostAction {
    None,     // not a host key: the program's
    Ignored,  // a host key's auto-repeat: nobody's
    Record,
    Overlay,
    Fullscreen,
    Screenshot,
    Slower,
    Faster,
    SaveSession,
};

// The host's action for a key press.
HostAction host_action(const KeyPress& key);

// "2x", "0.125x", "as fast as possible" (0): the pace in the overlay and
// its notices. short_pace_text is the page's: "max" for 0.
std::string pace_text(double pace);
std::string short_pace_text(double pace);

// The name a screenshot taken at `when` is offered under
// ("belvo-YYYYMMDD-HHMMSS.png", local time), as the window's F12 saves it.
std::string screenshot_name(std::time_t when);
// The same for a session ("belvo-YYYYMMDD-HHMMSS.belvo").
std::string session_name(std::time_t when);

// The window's lines while the program's shell runs in the terminal.
const std::vector<std::string>& shell_notice();

class HostFeatures {
  public:
    explicit HostFeatures(Desktop& desktop) : desktop_(desktop) {}

    // Carries out a key's action, except Fullscreen, which the backend
    // does; returns the action (None: pass the key on to the program).
    HostAction key(const KeyPress& key, std::uint64_t now_us);

    // Steps the pace over the ladder, from the pace last asked for while
    // the run still holds what that gave (a run that keeps the pace in a
    // narrower range goes on from the step), and says so. The new pace.
    double step_pace(bool faster, std::uint64_t now_us);
    void record(std::uint64_t now_us);
    void screenshot(std::uint64_t now_us);
    void save_session(std::uint64_t now_us);

    // A line (or lines, '\n' between them) on the overlay for two seconds
    // (or as long as asked), shown even when the overlay is hidden.
    void notify(const std::string& line, std::uint64_t now_us, std::uint64_t for_us = 2000000);
    // The run's start-up notice, once, for kStartNoticeUs.
    void show_start_notice(std::uint64_t now_us);
    // A first start (may_greet: no settings file named or refused; and no
    // file at settings_file, the default place): says for five seconds
    // where the host keys are. Any settings file, even an empty one, means
    // the user has been here before.
    void greet_first_start(bool may_greet, const std::string& settings_file, std::uint64_t now_us);

    // What the overlay shows now (F10's lines, then the notice); empty:
    // none. flash_holding: the presenter's flash guard holds a change back.
    std::vector<std::string> overlay_lines(std::uint64_t now_us, bool flash_holding = false) const;
    // The window's title for where the run stands.
    std::string title(Phase phase) const;

  private:
    Desktop& desktop_;
    bool overlay_on_ = false;
    // Mutable: the run's own notices are taken in as the overlay is asked for.
    mutable std::string notice_;
    mutable std::uint64_t notice_until_ = 0;
    mutable unsigned run_notices_ = 0;
    bool start_notice_shown_ = false;
    // The pace last asked for, and what the run made of it.
    std::optional<double> asked_, held_;
};

}  // namespace platform::present
