/*
 * Turns a script of keys, written as words between blanks, into a list of key bytes with the time
 * in microseconds each is due. A running time starts at 0; "@" waits move it to a time from the
 * start, "+" waits move it on from where it is, and keys take the time reached. The first word
 * that cannot be read ends the parse with its error text; an empty text means success.
 */
#include "platform/core/keyscript.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform {
namespace {

// An extended key is sent as two bytes, a 0 and then its code; the others are their code alone.
struct Named {
    const char* name;
    bool extended;
    std::uint8_t code;
};

constexpr Named kNamed[] = {
    {"ESC", false, 27},   {"ENTER", false, 13}, {"TAB", false, 9},  {"BS", false, 8},
    {"SPACE", false, 32}, {"F1", true, 59},     {"F2", true, 60},   {"F3", true, 61},
    {"F4", true, 62},     {"F5", true, 63},     {"F6", true, 64},   {"F7", true, 65},
    {"F8", true, 66},     {"F9", true, 67},     {"F10", true, 68},  {"F11", true, 133},
    {"F12", true, 134},   {"UP", true, 72},     {"DOWN", true, 80}, {"LEFT", true, 75},
    {"RIGHT", true, 77},  {"HOME", true, 71},   {"END", true, 79},  {"PGUP", true, 73},
    {"PGDN", true, 81},   {"INS", true, 82},    {"DEL", true, 83},
};

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The script's times run from the start to a million million seconds (some
// 30,000 years), so that no wait can carry a later one past the clock.
constexpr std::uint64_t kLastUs = 1000000000000000000ULL;
constexpr const char* kRange = "0..1000000000000s";

enum class Time { Ok, Bad, OutOfRange };

// "250", "2.5s" -> microseconds.
Time parse_time(const std::string& text, std::uint64_t& us) {
    std::string num = text;
    double scale = 1000.0;  // milliseconds
    auto ends_with = [&](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return num.size() >= n && num.compare(num.size() - n, n, suffix) == 0;
    };
    // Tested before "s", since "250ms" ends in "s" too. A bare number counts as milliseconds:
    // "250" gives 250000, "2.5s" gives 2500000.
    if (ends_with("ms")) {
        num.resize(num.size() - 2);
    } else if (ends_with("s")) {
        num.pop_back();
        scale = 1000000.0;
    }
    if (num.empty()) return Time::Bad;
    // Digits and points alone get through, so strtod sees no sign, exponent or hex; a second
    // point, as in "1.2.3", is caught by the end check below.
    for (char c : num)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return Time::Bad;
    char* end = nullptr;
    const double v = std::strtod(num.c_str(), &end);
    if (end != num.c_str() + num.size() || v < 0) return Time::Bad;
    const double t = v * scale;
    if (!std::isfinite(t) || t > static_cast<double>(kLastUs)) return Time::OutOfRange;
    us = static_cast<std::uint64_t>(std::llround(t));
    return Time::Ok;
}

}  // namespace

std::string parse_key_script(const std::string& script, std::vector<ScriptedKey>& keys) {
    keys.clear();
    std::istringstream in(script);
    std::string tok;
    std::uint64_t at = 0;
    while (in >> tok) {
        // Comes before the prefixes are looked at, so that "@", "+" and "#" standing alone are
        // typed as keys.
        if (tok.size() == 1 && tok[0] > 32 && tok[0] < 127) {
            keys.push_back({at, static_cast<std::uint8_t>(tok[0])});
            continue;
        }
        if (tok[0] == '@' || tok[0] == '+') {
            std::uint64_t t = 0;
            const Time read = parse_time(tok.substr(1), t);
            if (read == Time::Bad) return "bad wait \"" + tok + "\"";
            // The running time stays at or below kLastUs, so this subtraction cannot wrap, while
            // adding first could pass the limit.
            if (read == Time::OutOfRange || (tok[0] == '+' && t > kLastUs - at))
                return "wait \"" + tok + "\" goes past the script's times, " + kRange;
            if (tok[0] == '@') {
                // A wait for a time already passed waits for nothing.
                if (t > at) at = t;
            } else {
                at += t;
            }
            continue;
        }
        if (tok[0] == '#') {
            const std::string digits = tok.substr(1);
            // Three digits at most keep atoi in its range; "#300" passes here and is refused
            // below.
            bool ok = !digits.empty() && digits.size() <= 3;
            for (char c : digits) ok = ok && std::isdigit(static_cast<unsigned char>(c));
            const int n = ok ? std::atoi(digits.c_str()) : -1;
            if (n < 0 || n > 255) return "bad raw byte \"" + tok + "\" (#0 .. #255)";
            keys.push_back({at, static_cast<std::uint8_t>(n)});
            continue;
        }
        const std::string name = upper(tok);
        bool found = false;
        for (const Named& k : kNamed) {
            if (name != k.name) continue;
            if (k.extended) keys.push_back({at, 0});
            keys.push_back({at, k.code});
            found = true;
            break;
        }
        if (!found) return "unknown key \"" + tok + "\"";
    }
    return {};
}

}  // namespace platform
