#include "platform/core/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/core/shown.hpp"

namespace platform {
namespace {

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r";
    const std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

}  // namespace

std::vector<Setting> read_settings(const std::string& text) {
    std::vector<Setting> out;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream in(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size())
                                                           : text);
    int n = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++n;
        // A value holds no '#': everything after one is a comment.
        const std::string line = trimmed(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        Setting s;
        s.line = n;
        const std::size_t eq = line.find('=');
        s.bare = eq == std::string::npos;
        s.name = trimmed(line.substr(0, eq));
        if (!s.bare) s.value = trimmed(line.substr(eq + 1));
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
    if (home && *home) return std::string(home) + "/.config/belvo/belvo.conf";
    return {};
}

bool load_settings_file(const std::string& path, bool missing_is_empty, std::string& text,
                        std::string& error) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT && missing_is_empty) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Settings are a few lines: anything past this is not a settings file.
    constexpr std::size_t kLongest = 1 << 20;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > kLongest) {
            error = "cannot read " + path + ": longer than a settings file can be";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace platform
