#include "platform/present/keyscript.hpp"

#include <cctype>
#include <cmath>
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
    if (ends_with("ms")) {
        num.resize(num.size() - 2);
    } else if (ends_with("s")) {
        num.pop_back();
        scale = 1000000.0;
    }
    if (num.empty()) return Time::Bad;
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
        if (tok.size() == 1 && tok[0] > 32 && tok[0] < 127) {
            keys.push_back({at, static_cast<std::uint8_t>(tok[0])});
            continue;
        }
        if (tok[0] == '@' || tok[0] == '+') {
            std::uint64_t t = 0;
            const Time read = parse_time(tok.substr(1), t);
            if (read == Time::Bad) return "bad wait \"" + shown(tok, 30) + "\"";
            if (read == Time::OutOfRange || (tok[0] == '+' && t > kLastUs - at))
                return "wait \"" + shown(tok, 30) + "\" goes past the script's times, " + kRange;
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
            bool ok = !digits.empty() && digits.size() <= 3;
            for (char c : digits) ok = ok && std::isdigit(static_cast<unsigned char>(c));
            const int n = ok ? std::atoi(digits.c_str()) : -1;
            if (n < 0 || n > 255) return "bad raw byte \"" + shown(tok, 30) + "\" (#0 .. #255)";
            keys.push_back({at, static_cast<std::uint8_t>(n)});
            continue;
        }
        const auto named = pc::key_by_script_name(tok);
        if (!named) return "unknown key \"" + shown(tok, 30) + "\"";
        const pc::Bytes b = pc::key_bytes(*named, {});
        for (int i = 0; i < b.count; ++i) keys.push_back({at, b.byte[i]});
    }
    return {};
}

}  // namespace platform
