// Session files: what decided a run, so that it can be played again.
//
//   ## belvo session 1
//   ## seed 48213
//   ## epoch 1766660523
//   ## clock real
//   ## speed 1
//   @0.512345s ENTER
//   @3.2s jump=3.25s
//   @4.000001s pace=2 h
//   @7.5s ended
//
// A key script (platform/present/keyscript.hpp) whose first lines, the
// header, are comments: the version line, then one setting a line. Every
// time in the body is an @T of the run's own clock, never earlier than the
// one before: a key's is the time the run took it into its keyboard, the
// poll after which finds it; a jump's is the time the clock stood at when
// it jumped. Header settings:
//   seed N          the random generator's state as the program seeded it
//   epoch SECONDS   the wall-clock second the run's clock started at
//   clock real|virtual  the run's clock kept step with real time (a
//                   window), or was the headless one
//   args A ...      the program's arguments (a shape number)
//   speed X, symmetry N, cycle-colours S, mix-every S, wipe-every MIN,
//   adapter CODE    as the options of those names
//   screensaver     the title screen was passed by itself
// Other comment lines say what happened meanwhile (a screenshot taken) and
// are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/present/keyscript.hpp"

namespace platform {

inline constexpr int kSessionVersion = 1;
// Larger files are refused before they are read.
inline constexpr std::uint64_t kLargestSession = 64ull << 20;

struct SessionHeader {
    std::optional<std::uint32_t> seed;
    std::optional<std::int64_t> epoch;
    bool virtual_clock = false;
    std::vector<std::string> args;
    double speed = 1;
    std::optional<int> symmetry;
    double cycle_colours_s = 0, mix_every_s = 0, wipe_every_min = 0;
    int adapter = 8;
    bool screensaver = false;
};

struct Session {
    SessionHeader header;
    // Keys, pace changes, jumps, quit; the end's time apart.
    std::vector<ScriptEvent> events;
    std::optional<std::uint64_t> end_us;
};

// Reads a session; on failure the reason, and in line its line.
std::string parse_session(const std::string& text, Session& session, int& line);

// A note beside the events: "screenshot NAME" at a time.
struct SessionNote {
    std::uint64_t at_us;
    std::string text;
};

// The file's text: header, events (those of one time on one line) and
// notes in time order; the end line when the session has one.
std::string format_session(const Session& session, const std::vector<SessionNote>& notes);

// "belvo-YYYYMMDD-HHMMSS.belvo", local time: a session saved by hand.
inline constexpr const char* kSessionExtension = "belvo";

}  // namespace platform
