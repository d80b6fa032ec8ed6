/*
 * Decides which folder a new file goes to and what it is first called. new_file_name asks user_dir
 * for the folder; that looks it up in user-dirs.dirs and falls back on home_dir, and the local
 * time then makes the name. Nothing is cached, so a changed environment or file counts from the
 * next call. An empty string means "none" from one function to the next.
 */
#include "platform/files/user_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/files/small_file.hpp"

namespace platform {
namespace {

bool is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_<NAME>_DIR in user-dirs.dirs: a quoted path, $HOME
// allowed at its start (the file's own rules).
std::string from_user_dirs(const std::string& file, const char* name, const std::string& home) {
    std::string text, reason;
    const SmallFile got = read_small_file(file, text, reason);
    if (got == SmallFile::Refused) {
        // Flushed first so that earlier output comes before the message when both streams share a
        // terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "belvo: cannot read %s: %s; using the home folder\n", file.c_str(),
                     reason.c_str());
    }
    if (got != SmallFile::Read) return {};
    std::istringstream in(text);
    const std::string key = std::string("XDG_") + name + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        // The key must start the line, and the first line that has it decides, even when its value
        // is then rejected.
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') return {};
        v = v.substr(1, v.size() - 2);
        // With home /home/u, "$HOME/Pictures" loses its first five characters and becomes
        // /home/u/Pictures.
        if (v.rfind("$HOME", 0) == 0) return home + v.substr(5);
        return !v.empty() && v.front() == '/' ? v : std::string();
    }
    return {};
}

}  // namespace

std::string home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    // No HOME (a bare environment): the user's entry in the password file.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, hence the fallback.
    std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string user_dir(const char* name) {
    const std::string home = home_dir();
    const char* c = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as if unset.
    const std::string config = c && *c == '/' ? c : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        const std::string dir = from_user_dirs(config + "/user-dirs.dirs", name, home);
        // An empty or vanished folder fails this test and the home folder is used.
        if (is_dir(dir)) return dir;
    }
    return home;
}

std::string timestamped_name(const std::string& dir, std::time_t when, const char* ext) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return (dir.empty() ? std::string(".") : dir) + "/belvo-" + stamp + "." + ext;
}

std::string new_file_name(const char* folder, const char* ext, const char* what,
                          std::string& error) {
    const std::string dir = user_dir(folder);
    if (dir.empty()) {
        error = std::string("no home folder to save the ") + what + " in";
        return {};
    }
    return timestamped_name(dir, std::time(nullptr), ext);
}

}  // namespace platform
