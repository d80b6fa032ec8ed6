/*
 * Finds, reads and splits the settings file, keeping no state between calls. default_settings_path
 * gives the place, load_settings_file fetches the text, and read_settings cuts it into Setting
 * records. Malformed lines do not stop the splitting: they come out in file order with a problem
 * text. Option names and values are not checked here.
 */
#include "platform/core/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/present/shown.hpp"

#include "platform/files/small_file.hpp"

namespace platform {
namespace {

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r";
    const std::size_t a = s.find_first_not_of(blanks);
    // A blank string has no first character to keep, and substr would throw on npos.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

}  // namespace

std::vector<Setting> read_settings(const std::string& text) {
    std::vector<Setting> out;
    // Left in place, the mark would become part of the first option's name.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size())
                                                           : text);
    int n = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counts blank and comment lines too, so that Setting::line matches the line in the file.
        ++n;
        // A value holds no '#': everything after one is a comment.
        const std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        Setting s;
        s.line = n;
        // The first '=' divides the line, so "a = b=c" gives the name "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        s.bare = eq == std::string::npos;
        s.name = trimmed(line.substr(0, eq));
        if (!s.bare) s.value = trimmed(line.substr(eq + 1));
        // Lets "--scale = 2" mean the same as "scale = 2". It comes before the empty test, so
        // "--=2" is caught as having no name.
        if (s.name.starts_with("--")) s.name.erase(0, 2);
        if (s.name.empty())
            s.problem = "no option name before '='";
        else if (s.bare && s.name.find_first_of(" \t") != std::string::npos)
            s.problem = "expected option = value, not '" + shown(line) + "'";
        out.push_back(std::move(s));
    }
    return out;
}

std::string default_settings_path(const char* xdg_config_home, const char* home) {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    if (xdg_config_home && xdg_config_home[0] == '/')
        return std::string(xdg_config_home) + "/belvo/belvo.conf";
    // An empty HOME counts as unset; otherwise the path would start at the root folder.
    if (home && *home) return std::string(home) + "/.config/belvo/belvo.conf";
    return {};
}

bool load_settings_file(const std::string& path, bool missing_is_empty, std::string& text,
                        std::string& error) {
    std::string reason;
    switch (read_small_file(path, text, reason)) {
        case SmallFile::Read:
            return true;
        case SmallFile::Missing:
            if (missing_is_empty) return true;
            // A missing file gets its reason here, while a refused one keeps the reason
            // read_small_file gave.
            reason = std::strerror(ENOENT);
            break;
        case SmallFile::Refused:
            break;
    }
    // The file of the default place was named by nobody: the caller says
    // so and goes on without it.
    error = "cannot read " + path + ": " + reason + (missing_is_empty ? "; no settings read" : "");
    return false;
}

}  // namespace platform
