// The page's address as a command line: ?shape=7&seed=3&speed=2&symmetry=4
// runs what `belvo --seed=3 --speed=2 --symmetry=4 -- 7` runs. Each known
// parameter becomes one option (or the shape argument); unknown ones are
// kept in the link but run nothing. Values go on as given: the command
// line's own rules refuse what is out of range.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/present/session_file.hpp"

namespace platform::present {

// What the page knows when it starts a run.
struct PageAddress {
    std::string_view query;     // location.search, with or without its '?'
    std::string_view fragment;  // location.hash, with or without its '#'
    // The viewer asks for less motion (prefers-reduced-motion): a quarter of
    // the pace and the flash guard, whatever the link says.
    bool less_motion = false;
    // The seed when the address names none, chosen once by the page so that
    // its link and a restart run the same picture.
    std::uint32_t seed = 0;
    // A session file dropped on the page, its text: played in place of the
    // fragment's. Empty: none.
    std::string_view dropped;
};

struct PageRun {
    std::vector<std::string> arguments;  // after the program's name
    std::string link;                    // the query of the link to this picture, no '?'
    // The fragment's session (#session=...), to play as --replay plays a
    // file: it decides the seed, the pace, the symmetry and the shape, so
    // the arguments then hold only how the picture is shown.
    std::shared_ptr<const Session> session;
    std::string session_text;  // that session's file text
    // A fragment that names a session the page cannot play: one sentence
    // saying what is wrong; the run goes on as without it.
    std::string problem;
};

// The one place that reads a page's address.
PageRun page_run(const PageAddress& address);

// The fragment (no '#') that carries a session's file text: "session="
// and the text with a space as '+', a line's end as '~' and other bytes
// outside the URL's plain characters as %XX.
std::string session_fragment(std::string_view session_text);
// Fragments longer than this are refused unread.
inline constexpr std::size_t kLongestFragment = 4u << 20;

// A query string's parameters in order, decoded as a browser decodes a
// form (application/x-www-form-urlencoded: '+' is a space, %XX a byte; a
// '%' without two hex digits stays as it is), and back.
using Parameters = std::vector<std::pair<std::string, std::string>>;
Parameters parse_query(std::string_view query);
// Names with an empty value are written alone ("picture-only", not
// "picture-only=").
std::string query_string(const Parameters& parameters);

// The query without every parameter of this name (the link that starts the
// run without the one refused).
std::string query_without(std::string_view query, std::string_view name);

// The page's sentence for a parameter the command line refused: takes is
// what the option says it expected ("a pace 0.1..1000 or max"); a long
// value is cut to its first 24 characters.
std::string refused_parameter(std::string_view name, std::string_view value,
                              std::string_view takes);

}  // namespace platform::present
