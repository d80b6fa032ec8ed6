/*
 * Turns a page address into the arguments, the session and the link of a run, and builds query
 * strings and session fragments the other way. page_run() splits the query into decoded
 * parameters, takes a session from a dropped file or else from the fragment, adds a seed if none
 * is given and then writes the arguments. Text that cannot be used as a session leaves its reason
 * in problem, and the arguments are then those of a run without one.
 */
#include "platform/present/page_address.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::present {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A % without two hex digits after it is kept as it stands, so 50% decodes to itself.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void encode(std::string_view text, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Unsigned, so that a byte such as 0xE9 gives the digits E and 9; a negative char would
        // index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// The first value of name, or null.
const std::string* find(const Parameters& parameters, std::string_view name) {
    for (const auto& [n, v] : parameters)
        if (n == name) return &v;
    return nullptr;
}

// A whole decimal number ("2", "1.5", "1e2"), or NaN.
double number(const std::string& text) {
    if (text.empty() || text.size() > 64) return NAN;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would spoil a
    // good number. The texts inf and nan do pass, so a caller has to check isfinite().
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE) return NAN;
    return v;
}

// The shortest text that reads back as v.
std::string shortest(double v) {
    char buf[32];
    // 0.25 fails with one digit and reads back with two; 17 digits are enough for any double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

}  // namespace

Parameters parse_query(std::string_view query) {
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    Parameters out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        // Split before decoding, so an escaped %26 or %3D stays part of a name or value. The first
        // = divides, so a=b=c has the value b=c.
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(decode(part), std::string{});
        else
            out.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
    }
    return out;
}

std::string query_string(const Parameters& parameters) {
    std::string out;
    for (const auto& [name, value] : parameters) {
        if (!out.empty()) out += '&';
        encode(name, out);
        // An empty value is written as the bare name: mute= comes back as mute.
        if (value.empty()) continue;
        out += '=';
        encode(value, out);
    }
    return out;
}

std::string query_without(std::string_view query, std::string_view name) {
    Parameters parameters = parse_query(query);
    // Compares decoded names and drops each duplicate; the rest are encoded afresh, so their
    // spelling may change.
    std::erase_if(parameters, [&](const auto& p) { return p.first == name; });
    return query_string(parameters);
}

std::string session_fragment(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "session=";
    out.reserve(out.size() + text.size() + text.size() / 4);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '@' || c == ':' || c == '/' || c == '*' ||
            c == '!' || c == '(' || c == ')' || c == ',' || c == ';') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else if (c == '\n') {
            // ~ stands for a newline and + for a blank, so real ones fall through to the last
            // branch and become %7E and %2B; fragment_session() relies on that.
            out += '~';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

std::shared_ptr<const Session> read_session(const std::string& text, const char* whose,
                                            std::string& problem);

// The session a fragment carries, or null with the reason in problem (and
// null with no reason when it carries none).
std::shared_ptr<const Session> fragment_session(std::string_view fragment, std::string& text,
                                                std::string& problem) {
    if (!fragment.empty() && fragment.front() == '#') fragment.remove_prefix(1);
    constexpr std::string_view kName = "session=";
    if (fragment.substr(0, kName.size()) != kName) {
        if (fragment.empty() || fragment == "session") return nullptr;
        problem = "The link's fragment carries no session (it should start with session=).";
        return nullptr;
    }
    // Checked before decoding, which never lengthens the text, so this bounds the decoded size
    // too. The shift by 20 turns bytes into MiB.
    if (fragment.size() > kLongestFragment) {
        problem = "The link's session is too long to play (over " +
                  std::to_string(kLongestFragment >> 20) + " MiB).";
        return nullptr;
    }
    fragment.remove_prefix(kName.size());
    text.clear();
    text.reserve(fragment.size());
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        const char c = fragment[i];
        if (c == '+') {
            text += ' ';
        } else if (c == '~') {
            text += '\n';
        } else if (c == '%') {
            // The low digit is looked at only if the high one was good, and hi is -1 when fewer
            // than two characters follow, so nothing past the end is read. Unlike in decode(), a
            // broken escape is refused.
            const int hi = i + 2 < fragment.size() ? hex_digit(fragment[i + 1]) : -1;
            const int lo = hi >= 0 ? hex_digit(fragment[i + 2]) : -1;
            if (lo < 0) {
                // Counted from 1 and with session= included: a bad % right after the = is
                // character 9.
                problem = "The link's session has a broken %-escape at character " +
                          std::to_string(kName.size() + i + 1) + ".";
                return nullptr;
            }
            text += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            text += c;
        }
    }
    return read_session(text, "The link's session", problem);
}

// A session's file text read, or null with the reason in problem.
std::shared_ptr<const Session> read_session(const std::string& text, const char* whose,
                                            std::string& problem) {
    auto session = std::make_shared<Session>();
    int line = 0;
    const std::string why = parse_session(text, *session, line);
    if (!why.empty()) {
        problem =
            std::string(whose) + " is unreadable: line " + std::to_string(line) + ": " + why + ".";
        return nullptr;
    }
    return session;
}

}  // namespace

PageRun page_run(const PageAddress& address) {
    Parameters parameters = parse_query(address.query);
    PageRun run;
    // A dropped file goes before the fragment; even when it is too large or unreadable, the
    // fragment is not tried.
    if (address.dropped.size() > kLargestSession) {
        run.problem = "The dropped file is too large to be a session.";
    } else if (!address.dropped.empty()) {
        run.session_text = address.dropped;
        run.session = read_session(run.session_text, "The dropped file's session", run.problem);
    } else {
        run.session = fragment_session(address.fragment, run.session_text, run.problem);
    }
    // Text taken in before a failure is dropped, so session_text is kept only together with a
    // session.
    if (!run.session) run.session_text.clear();
    // Goes in before the link is written, so the link names the seed, and before value() hands out
    // pointers that a growing list would break.
    if (!find(parameters, "seed")) parameters.emplace_back("seed", std::to_string(address.seed));
    run.link = query_string(parameters);
    std::vector<std::string>& args = run.arguments;
    const auto value = [&](std::string_view name) { return find(parameters, name); };
    if (run.session) {
        // The session decides the picture; the address only how it shows.
        for (const char* name : {"scaling"})
            if (const std::string* v = value(name))
                args.push_back("--" + std::string(name) + "=" + *v);
        if (value("allow-flashing") && !address.less_motion) args.push_back("--allow-flashing");
        for (const char* name : {"picture-only", "mute"})
            if (value(name)) args.push_back("--" + std::string(name));
        return run;
    }
    args.push_back("--seed=" + *value("seed"));
    const std::string* speed = value("speed");
    const double pace = number(speed ? *speed : "1");
    // For less motion the pace is quartered but kept at 0.1 or more: 2 gives 0.5, a missing speed
    // 0.25, and 0.2 gives 0.1. Text that is no number goes on as written.
    if (address.less_motion && std::isfinite(pace) && pace > 0)
        args.push_back("--speed=" + shortest(std::fmax(0.1, pace / 4)));
    else if (speed)
        args.push_back("--speed=" + *speed);
    for (const char* name : {"symmetry", "scaling"})
        if (const std::string* v = value(name)) args.push_back("--" + std::string(name) + "=" + *v);
    // less_motion outweighs the address's wish for flashing.
    if (value("allow-flashing") && !address.less_motion) args.push_back("--allow-flashing");
    for (const char* name : {"picture-only", "mute"})
        if (value(name)) args.push_back("--" + std::string(name));
    if (const std::string* shape = value("shape")) {
        // After -- a shape that begins with a dash is not taken for an option, by the usual
        // convention, so the options have to come before it.
        args.push_back("--");
        args.push_back(*shape);
    }
    return run;
}

std::string refused_parameter(std::string_view name, std::string_view value,
                              std::string_view takes) {
    // At most 24 characters of the value: a cut never splits one.
    std::size_t cut = 0;
    int characters = 0;
    while (cut < value.size() && characters < 24) {
        // Steps over a UTF-8 lead byte, then the bytes of the form 10xxxxxx that belong to it, so
        // é counts as one.
        ++cut;
        while (cut < value.size() && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) ++cut;
        ++characters;
    }
    std::string shown(value.substr(0, cut));
    if (cut < value.size()) shown += "\xE2\x80\xA6";  // an ellipsis
    // "0.1..1000" reads "0.1 to 1000".
    std::string range;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        // Only two dots between digits are replaced: in 0.1..1000 the single dot stays. The extra
        // ++i passes the second dot.
        if (takes.compare(i, 2, "..") == 0 && i > 0 &&
            std::isdigit(static_cast<unsigned char>(takes[i - 1])) && i + 2 < takes.size() &&
            std::isdigit(static_cast<unsigned char>(takes[i + 2]))) {
            range += " to ";
            ++i;
        } else {
            range += takes[i];
        }
    }
    std::string out = "The address gives ";
    out.append(name).append("=").append(shown).append(", but ").append(name).append(" takes ");
    return out.append(range).append(".");
}

}  // namespace platform::present
