// Where a desktop user keeps things: the XDG user directories, as
// xdg-user-dir reports them, and a timestamped name for a new file there.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The folder of an XDG user directory ("PICTURES", "VIDEOS"): from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs) where it names
// one that exists, else $HOME; empty when there is no home either.
std::string user_dir(const char* name);

// dir/belvo-YYYYMMDD-HHMMSS.ext (local time), with -2, -3 ... added when
// such a file exists already.
std::string timestamped_name(const std::string& dir, std::time_t when, const char* ext);

}  // namespace platform
