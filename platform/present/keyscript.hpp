// Key scripts of --keys: the keyboard of a headless run, or keys typed into
// a window run as a demonstration.
//
//   "+1s SPACE +500 h ESC @10s x"
//
// Tokens are separated by blanks. A single printable character is that key;
// ESC ENTER TAB BS SPACE F1..F12 UP DOWN LEFT RIGHT HOME END PGUP PGDN INS
// DEL name keys (case does not matter); #N is the raw byte N (0..255). @T
// waits until T after the start, +T waits T more; T is in milliseconds, or
// in seconds with the suffix s (@2.5s); the suffix ms is allowed. Times go
// up to 10^12 s after the start. Keys between two waits are typed ahead
// together, at the time of the wait before them. ## begins a comment that
// runs to the end of its line.
//
// A session file (platform/present/session_file.hpp) is such a script with
// events of its own, which --keys reads and skips: pace=X (the drawing pace
// became X, 0 for as fast as possible), jump=T (the clock jumped to T),
// quit (the user closed the run) and ended (the session ended).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ScriptedKey {
    std::uint64_t at_us;  // virtual time the key is typed
    std::uint8_t code;    // extended keys are two entries: 0, scan code
};

// Parses a script into keys in time order. Returns an empty string on
// success, else a one-line reason naming the bad token.
std::string parse_key_script(const std::string& script, std::vector<ScriptedKey>& keys);

// One event of a script, where it stands (line from 1), and the time of
// the wait before it.
struct ScriptEvent {
    enum class Kind { Key, Pace, Jump, Quit, End };
    Kind kind = Kind::Key;
    std::uint64_t at_us = 0;
    int line = 0;
    std::uint8_t code = 0;    // Key
    double pace = 0;          // Pace
    std::uint64_t to_us = 0;  // Jump
    // The wait before it was an @T earlier than the time already reached.
    bool went_back = false;
};

// Every event of a script in order; on failure the reason, and in line
// the line of the bad token.
std::string parse_script_events(const std::string& script, std::vector<ScriptEvent>& events,
                                int& line);

// "12.345678s": a script's time, exact to the microsecond.
std::string script_time(std::uint64_t us);

}  // namespace platform
