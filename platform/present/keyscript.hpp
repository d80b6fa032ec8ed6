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
// together, at the time of the wait before them.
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

}  // namespace platform
