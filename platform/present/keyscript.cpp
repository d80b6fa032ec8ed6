/*
 * Turns script text into events: lines are cut into blank-separated tokens, and read_token() makes
 * each into events or moves the running time. That time and went_back pass from token to token
 * across lines, so what a token yields depends on the waits before it. The first bad token ends
 * the parse with its reason. parse_key_script() runs the same parse and keeps the keys alone.
 */
#include "platform/present/keyscript.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/present/pc_keys.hpp"
#include "platform/present/shown.hpp"

namespace platform {
namespace {

// The script's times run from the start to a million million seconds (some
// 30,000 years), so that no wait can carry a later one past the clock.
constexpr std::uint64_t kLastUs = 1000000000000000000ULL;
// kLastUs written in seconds for the error messages; change the two together.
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
    // ms goes first: 250ms ends in s too, and would otherwise lose only the s and be refused for
    // its m.
    if (ends_with("ms")) {
        num.resize(num.size() - 2);
    } else if (ends_with("s")) {
        num.pop_back();
        scale = 1000000.0;
    }
    if (num.empty()) return Time::Bad;
    // Letting through digits and dots alone keeps out the signs, exponents, hex and inf that
    // strtod would accept. Two dots, as in 1.2.3, fail the end check below.
    for (char c : num)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return Time::Bad;
    char* end = nullptr;
    const double v = std::strtod(num.c_str(), &end);
    if (end != num.c_str() + num.size() || v < 0) return Time::Bad;
    const double t = v * scale;
    // Checked before rounding, since llround has no defined result for a value too big for it.
    if (!std::isfinite(t) || t > static_cast<double>(kLastUs)) return Time::OutOfRange;
    us = static_cast<std::uint64_t>(std::llround(t));
    return Time::Ok;
}

bool lower_equals(const std::string& tok, const char* word) {
    if (tok.size() != std::strlen(word)) return false;
    for (std::size_t i = 0; i < tok.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tok[i])) != word[i]) return false;
    return true;
}

// One token at time `at`; appends its events, or returns what is wrong.
std::string read_token(const std::string& tok, std::uint64_t& at, bool& went_back, int line,
                       std::vector<ScriptEvent>& events) {
    // went_back goes into the events up to the next wait, which sets it anew.
    ScriptEvent e;
    e.at_us = at;
    e.line = line;
    e.went_back = went_back;
    // Goes before the prefix checks, so @, + or # standing alone is that key.
    if (tok.size() == 1 && tok[0] > 32 && tok[0] < 127) {
        e.code = static_cast<std::uint8_t>(tok[0]);
        events.push_back(e);
        return {};
    }
    if (tok[0] == '@' || tok[0] == '+') {
        std::uint64_t t = 0;
        const Time read = parse_time(tok.substr(1), t);
        if (read == Time::Bad) return "bad wait \"" + shown(tok, 30) + "\"";
        // at never exceeds kLastUs, so the subtraction cannot wrap.
        if (read == Time::OutOfRange || (tok[0] == '+' && t > kLastUs - at))
            return "wait \"" + shown(tok, 30) + "\" goes past the script's times, " + kRange;
        if (tok[0] == '@') {
            // A wait for a time already passed waits for nothing.
            if (t > at) at = t;
            // After @3s at 5 s, at stays at 5 s and this is true; for a time equal to at or later
            // it is false.
            went_back = t < at;
        } else {
            at += t;
            went_back = false;
        }
        return {};
    }
    if (tok[0] == '#') {
        const std::string digits = tok.substr(1);
        bool ok = !digits.empty() && digits.size() <= 3;
        for (char c : digits) ok = ok && std::isdigit(static_cast<unsigned char>(c));
        const int n = ok ? std::atoi(digits.c_str()) : -1;
        if (n < 0 || n > 255) return "bad raw byte \"" + shown(tok, 30) + "\" (#0 .. #255)";
        e.code = static_cast<std::uint8_t>(n);
        events.push_back(e);
        return {};
    }
    if (lower_equals(tok, "quit") || lower_equals(tok, "ended")) {
        e.kind = lower_equals(tok, "quit") ? ScriptEvent::Kind::Quit : ScriptEvent::Kind::End;
        events.push_back(e);
        return {};
    }
    if (tok.compare(0, 5, "pace=") == 0) {
        const std::string v = tok.substr(5);
        char* end = nullptr;
        const double pace = std::strtod(v.c_str(), &end);
        const bool digits = !v.empty() && v.find_first_not_of("0123456789.") == std::string::npos;
        if (!digits || end != v.c_str() + v.size() || !(pace == 0 || (pace >= 0.1 && pace <= 1024)))
            return "bad pace \"" + shown(tok, 30) + "\" (0, or 0.1 .. 1024)";
        e.kind = ScriptEvent::Kind::Pace;
        e.pace = pace;
        events.push_back(e);
        return {};
    }
    if (tok.compare(0, 5, "jump=") == 0) {
        std::uint64_t t = 0;
        if (parse_time(tok.substr(5), t) != Time::Ok)
            return "bad jump \"" + shown(tok, 30) + "\" (jump=TIME, within " + kRange + ")";
        // The jump records its target but leaves at alone, so a +T after it counts from the time
        // before the jump.
        if (t <= at) return "jump \"" + shown(tok, 30) + "\" does not go forward";
        e.kind = ScriptEvent::Kind::Jump;
        e.to_us = t;
        events.push_back(e);
        return {};
    }
    const auto named = pc::key_by_script_name(tok);
    if (!named) return "unknown key \"" + shown(tok, 30) + "\"";
    // A named key may give two codes, 0 and a scan code; both become events at the same time.
    const pc::Bytes b = pc::key_bytes(*named, {});
    for (int i = 0; i < b.count; ++i) {
        e.code = b.byte[i];
        events.push_back(e);
    }
    return {};
}

}  // namespace

std::string parse_script_events(const std::string& script, std::vector<ScriptEvent>& events,
                                int& line) {
    events.clear();
    std::uint64_t at = 0;
    bool went_back = false;
    line = 0;
    std::size_t pos = 0;
    while (pos < script.size()) {
        ++line;
        std::size_t eol = script.find('\n', pos);
        if (eol == std::string::npos) eol = script.size();
        std::istringstream in(script.substr(pos, eol - pos));
        // Also ends the loop after a last line without a newline, as eol is then the script's
        // size.
        pos = eol + 1;
        for (std::string tok; in >> tok;) {
            if (tok.compare(0, 2, "##") == 0) break;  // a comment, to the end of the line
            const std::string why = read_token(tok, at, went_back, line, events);
            if (!why.empty()) return why;
        }
    }
    return {};
}

std::string parse_key_script(const std::string& script, std::vector<ScriptedKey>& keys) {
    keys.clear();
    std::vector<ScriptEvent> events;
    int line = 0;
    const std::string why = parse_script_events(script, events, line);
    if (!why.empty()) return why;
    // keys is filled only after the whole script has parsed, so a failure leaves it empty. Since
    // the running time never falls, the keys come out in time order.
    for (const ScriptEvent& e : events)
        if (e.kind == ScriptEvent::Kind::Key) keys.push_back({e.at_us, e.code});
    return {};
}

std::string script_time(std::uint64_t us) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu.%06llu", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us % 1000000));
    // 2500000 gives 2.500000, then 2.5s. 10000000 gives 10.000000, and the dot stops the stripping
    // before it reaches the zero of 10; the dot then goes too, leaving 10s.
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "s";
}

}  // namespace platform
