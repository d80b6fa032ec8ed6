#include "platform/files/user_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform {
namespace {

bool is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_<NAME>_DIR in user-dirs.dirs: a quoted path, $HOME
// allowed at its start (the file's own rules).
std::string from_user_dirs(const std::string& file, const char* name, const std::string& home) {
    std::ifstream in(file);
    const std::string key = std::string("XDG_") + name + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') return {};
        v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) return home + v.substr(5);
        return v.front() == '/' ? v : std::string();
    }
    return {};
}

}  // namespace

std::string user_dir(const char* name) {
    const char* h = std::getenv("HOME");
    const std::string home = h && *h ? h : "";
    const char* c = std::getenv("XDG_CONFIG_HOME");
    const std::string config = c && *c == '/' ? c : home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        const std::string dir = from_user_dirs(config + "/user-dirs.dirs", name, home);
        if (is_dir(dir)) return dir;
    }
    return home;
}

std::string timestamped_name(const std::string& dir, std::time_t when, const char* ext) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = (dir.empty() ? std::string(".") : dir) + "/belvo-" + stamp;
    std::string path = base + "." + ext;
    for (int n = 2; ::access(path.c_str(), F_OK) == 0 && n < 1000; ++n)
        path = base + "-" + std::to_string(n) + "." + ext;
    return path;
}

}  // namespace platform
