#include "platform/core/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/files/small_file.hpp"

namespace platform {
namespace {

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r";
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

}  // namespace

bool read_settings(const std::string& text, std::vector<Setting>& out, std::string& error) {
    out.clear();
    std::istringstream in(text);
    int n = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++n;
        // A value holds no '#': everything after one is a comment.
        const std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = std::to_string(n) + ": expected option = value, not '" + line + "'";
            return false;
        }
        Setting s{n, trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1))};
        if (s.name.rfind("--", 0) == 0) s.name.erase(0, 2);
        if (s.name.empty()) {
            error = std::to_string(n) + ": no option name before '='";
            return false;
        }
        out.push_back(std::move(s));
    }
    return true;
}

std::string default_settings_path(const char* xdg_config_home, const char* home) {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    if (xdg_config_home && xdg_config_home[0] == '/')
        return std::string(xdg_config_home) + "/belvo/belvo.conf";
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
            reason = std::strerror(ENOENT);
            break;
        case SmallFile::Refused:
            if (missing_is_empty) {
                // Nobody named it: the run goes on without it.
                std::fprintf(stderr, "belvo: cannot read %s: %s; no settings read\n", path.c_str(),
                             reason.c_str());
                return true;
            }
            break;
    }
    error = "cannot read " + path + ": " + reason;
    return false;
}

}  // namespace platform
