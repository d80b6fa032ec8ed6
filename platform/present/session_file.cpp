/*
 * Turns a session's text into a Session and back. Reading goes over the text twice: the comment
 * lines at the top give the version and the settings, then the key script parser gives the events,
 * which are checked for order, a single end and complete two-byte keys. Errors come back as a
 * sentence, empty for success, with the line number beside it. Writing uses the setting names and
 * number forms that reading accepts, and puts notes between the events as comments.
 */
#include "platform/present/session_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/present/pc_keys.hpp"
#include "platform/present/shown.hpp"

namespace platform {
namespace {

constexpr const char* kVersionLine = "## belvo session ";

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Digits alone pass, so a sign fails. Nineteen digits can still exceed a long long; strtoll then
// gives its largest value, which the callers' hi, at most 4294967295, turns away.
bool read_whole(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool read_number(const std::string& text, double lo, double hi, double& out) {
    // Keeps out signs, exponents, hex, inf and nan, which strtod would take. "1.2.3" gets past
    // this but stops strtod at the second dot, so end falls short.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// One header line's setting; empty when read, else what is wrong.
std::string read_setting(const std::vector<std::string>& w, SessionHeader& h) {
    const std::string& name = w[0];
    // Stays empty unless exactly one value follows the name, so "seed" and "seed 1 2" both fail
    // below as a bad value.
    const std::string value = w.size() == 2 ? w[1] : "";
    auto bad = [&](const char* expected) {
        return "bad " + name + " \"" + shown(value, 30) + "\" (" + expected + ")";
    };
    long long n = 0;
    double v = 0;
    if (name == "args") {
        h.args.assign(w.begin() + 1, w.end());
        return {};
    }
    if (name == "screensaver") {
        h.screensaver = true;
        return w.size() == 1 ? "" : "screensaver takes no value";
    }
    if (name == "seed") {
        if (!read_whole(value, 0, UINT32_MAX, n)) return bad("0..4294967295");
        h.seed = static_cast<std::uint32_t>(n);
    } else if (name == "epoch") {
        if (!read_whole(value, 0, INT32_MAX, n)) return bad("seconds since 1970");
        h.epoch = n;
    } else if (name == "clock") {
        if (value != "real" && value != "virtual") return bad("real or virtual");
        h.virtual_clock = value == "virtual";
    } else if (name == "speed") {
        // The second test closes the gap above 0: 0.05 is within read_number's range but is
        // refused here.
        if (!read_number(value, 0, 1024, v) || (v > 0 && v < 0.1)) return bad("0, or 0.1..1024");
        h.speed = v;
    } else if (name == "symmetry") {
        if (value != "0" && value != "2" && value != "4" && value != "8")
            return bad("0, 2, 4 or 8");
        h.symmetry = value[0] - '0';
    } else if (name == "cycle-colours") {
        // Read straight into the header: read_number writes on success only, so a bad value leaves
        // the field as it was.
        if (!read_number(value, 0, 3600, h.cycle_colours_s)) return bad("0..3600 seconds");
    } else if (name == "mix-every") {
        if (!read_number(value, 0, 86400, h.mix_every_s)) return bad("0..86400 seconds");
    } else if (name == "wipe-every") {
        if (!read_number(value, 0, 1440, h.wipe_every_min)) return bad("0..1440 minutes");
    } else if (name == "adapter") {
        if (!read_whole(value, 0, 255, n)) return bad("0..255");
        h.adapter = static_cast<int>(n);
    } else {
        // Notes written before the first event end up here: in "## 3.2s screenshot x" the name is
        // "3.2s".
        return {};  // a comment
    }
    if (w.size() != 2) return name + " takes one value";
    return {};
}

// The scan codes a PC keyboard sends after a 0 byte.
const std::set<std::uint8_t>& extended_scans() {
    // Built at the first call and kept for later ones. Zeros in the table are not scan codes and
    // are left out.
    static const std::set<std::uint8_t> scans = [] {
        std::set<std::uint8_t> s;
        for (const pc::KeyRow& row : pc::key_table())
            for (std::uint8_t c : {row.scan, row.shift, row.ctrl, row.alt})
                if (c) s.insert(c);
        for (const char* k = "abcdefghijklmnopqrstuvwxyz0123456789"; *k; ++k) {
            const pc::Bytes b = pc::alt_key(*k);
            if (b.count == 2) s.insert(b.byte[1]);
        }
        const pc::Bytes tab = pc::key_bytes(pc::Key::Tab, {true, false, false});
        if (tab.count == 2) s.insert(tab.byte[1]);
        return s;
    }();
    return scans;
}

// Space and the control keys have names because spaces part the events of a line. '#' begins a
// number, so that key itself is written #35.
std::string key_text(std::uint8_t code) {
    switch (code) {
        case 27:
            return "ESC";
        case 13:
            return "ENTER";
        case 9:
            return "TAB";
        case 8:
            return "BS";
        case 32:
            return "SPACE";
        default:
            break;
    }
    if (code > 32 && code < 127 && code != '#') return std::string(1, static_cast<char>(code));
    return "#" + std::to_string(code);
}

// Finds the shortest decimal form that reads back as the same double: 0.25 fails as 0 and 0.2,
// then stops at 0.25. The form is %f because read_number refuses exponents. If none of the 17
// tries matches, the last, with 16 decimals, is kept.
std::string pace_value(double pace) {
    char buf[64];
    for (int decimals = 0; decimals < 17; ++decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", decimals, pace);
        if (std::strtod(buf, nullptr) == pace) break;
    }
    return buf;
}

}  // namespace

// On failure the session may be partly filled, so the returned reason has to be looked at first;
// on success line is 0.
std::string parse_session(const std::string& text, Session& session, int& line) {
    session = {};
    line = 1;
    if (text.size() > kLargestSession) return "larger than a session can be (64 MiB)";
    if (text.find('\0') != std::string::npos) {
        line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find('\0'), '\n'));
        return "a NUL byte: not a text file";
    }
    // The header: the comment lines at the top.
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        const std::string l = text.substr(pos, eol - pos);
        if (first) {
            if (l.compare(0, std::char_traits<char>::length(kVersionLine), kVersionLine) != 0)
                return "not a Belvo session: the first line is not \"" + std::string(kVersionLine) +
                       std::to_string(kSessionVersion) + "\"";
            long long v = 0;
            const std::string num = l.substr(std::char_traits<char>::length(kVersionLine));
            // Version 0 is bad, 1 is read, and 2 passes this check to be refused as newer below.
            if (!read_whole(num, 1, 1000000000, v)) return "bad version \"" + shown(num, 30) + "\"";
            if (v > kSessionVersion)
                return "session version " + std::to_string(v) +
                       " is newer than this Belvo reads (" + std::to_string(kSessionVersion) + ")";
            first = false;
        } else {
            const std::vector<std::string> w = words(l);
            // A blank line, or one whose first word does not start with ##, ends the header;
            // settings after it are not read.
            if (w.empty() || w[0].compare(0, 2, "##") != 0) break;
            if (w[0] == "##" && w.size() >= 2) {
                const std::vector<std::string> rest(w.begin() + 1, w.end());
                const std::string why = read_setting(rest, session.header);
                if (!why.empty()) return why;
            }
        }
        pos = eol + 1;
        ++line;
    }
    if (first) return "empty: not a Belvo session";
    std::vector<ScriptEvent> events;
    // Takes the text from the top, not from pos, so the header lines must pass as comments there
    // too.
    const std::string why = parse_script_events(text, events, line);
    if (!why.empty()) return why;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ScriptEvent& e = events[i];
        line = e.line;
        if (e.went_back) return "the time goes back";
        // Refuses a second end too, as end_us is then already set. An end at time 0 counts, since
        // the optional is tested and not its value.
        if (session.end_us) return "an event after the end";
        switch (e.kind) {
            case ScriptEvent::Kind::End:
                session.end_us = e.at_us;
                continue;
            case ScriptEvent::Kind::Key:
                // A 0 byte is the first half of a key; the next event must be its scan code, at
                // the same time. Both are stored here and ++i steps over the second, so that it is
                // not judged as a key of its own.
                if (e.code == 0) {
                    const bool scan = i + 1 < events.size() &&
                                      events[i + 1].kind == ScriptEvent::Kind::Key &&
                                      events[i + 1].at_us == e.at_us;
                    if (!scan) return "#0 without the scan code that follows it";
                    if (!extended_scans().count(events[i + 1].code))
                        return "#0 #" + std::to_string(events[i + 1].code) +
                               ": no key of a PC keyboard sends this";
                    session.events.push_back(e);
                    session.events.push_back(events[++i]);
                    continue;
                }
                break;
            case ScriptEvent::Kind::Pace:
            case ScriptEvent::Kind::Jump:
            case ScriptEvent::Kind::Quit:
                break;
        }
        session.events.push_back(e);
    }
    line = 0;
    return {};
}

std::string format_session(const Session& session, const std::vector<SessionNote>& notes) {
    const SessionHeader& h = session.header;
    std::string s = std::string(kVersionLine) + std::to_string(kSessionVersion) + "\n";
    if (h.seed) s += "## seed " + std::to_string(*h.seed) + "\n";
    if (h.epoch) s += "## epoch " + std::to_string(*h.epoch) + "\n";
    s += std::string("## clock ") + (h.virtual_clock ? "virtual" : "real") + "\n";
    if (!h.args.empty()) {
        s += "## args";
        for (const std::string& a : h.args) s += " " + a;
        s += "\n";
    }
    // Written even at its default, like the clock. The settings below are left out at the value a
    // fresh SessionHeader holds.
    s += "## speed " + pace_value(h.speed) + "\n";
    if (h.symmetry) s += "## symmetry " + std::to_string(*h.symmetry) + "\n";
    if (h.cycle_colours_s > 0) s += "## cycle-colours " + pace_value(h.cycle_colours_s) + "\n";
    if (h.mix_every_s > 0) s += "## mix-every " + pace_value(h.mix_every_s) + "\n";
    if (h.wipe_every_min > 0) s += "## wipe-every " + pace_value(h.wipe_every_min) + "\n";
    if (h.adapter != 8) s += "## adapter " + std::to_string(h.adapter) + "\n";
    if (h.screensaver) s += "## screensaver\n";
    std::size_t note = 0;
    std::string line;
    std::uint64_t line_at = 0;
    bool after_zero = false;  // a scan code follows
    auto flush = [&] {
        if (!line.empty()) s += line + "\n";
        line.clear();
    };
    // Writes the notes earlier than `at`, so a note at the very time of an event comes after it.
    // The index moves only forward, which needs notes sorted by time. The waiting line is flushed
    // first because its time is not later than these notes'.
    auto notes_until = [&](std::uint64_t at) {
        for (; note < notes.size() && notes[note].at_us < at; ++note) {
            flush();
            s += "## " + script_time(notes[note].at_us) + " " + notes[note].text + "\n";
        }
    };
    for (const ScriptEvent& e : session.events) {
        notes_until(e.at_us);
        if (line.empty() || line_at != e.at_us) {
            flush();
            line = "@" + script_time(e.at_us);
            line_at = e.at_us;
        }
        switch (e.kind) {
            case ScriptEvent::Kind::Key:
                // The code after a 0 is written as a number: 0 then 72 gives "#0 #72", not "#0 H".
                // A 0 in second place does not start another pair.
                line += " " + (after_zero ? "#" + std::to_string(e.code) : key_text(e.code));
                after_zero = e.code == 0 && !after_zero;
                break;
            case ScriptEvent::Kind::Pace:
                line += " pace=" + pace_value(e.pace);
                break;
            case ScriptEvent::Kind::Jump:
                line += " jump=" + script_time(e.to_us);
                break;
            case ScriptEvent::Kind::Quit:
                line += " quit";
                break;
            case ScriptEvent::Kind::End:
                break;
        }
    }
    flush();
    // Notes at or after the last event's time are still waiting here.
    notes_until(UINT64_MAX);
    if (session.end_us) s += "@" + script_time(*session.end_us) + " ended\n";
    return s;
}

}  // namespace platform
