// Where a desktop user keeps things: the XDG user directories, as
// xdg-user-dir reports them, and a timestamped name for a new file there.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The home folder: $HOME, else the user's entry in the password file;
// empty when neither names one.
std::string home_dir();

// The folder of an XDG user directory ("PICTURES", "VIDEOS"): from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs) where it names
// one that exists, else the home folder; empty when there is no home
// either. A user-dirs.dirs that is not a small regular file is told on
// standard error and passed over.
std::string user_dir(const char* name);

// dir/belvo-YYYYMMDD-HHMMSS.ext (local time): the name a new file is
// first offered (FileWriter::open_new adds -2, -3 ... where it is taken).
std::string timestamped_name(const std::string& dir, std::time_t when, const char* ext);

// Where a new screenshot or recording of a window goes: the timestamped
// name, now, in the user directory folder. Without a home folder, empty
// with "no home folder to save the WHAT in" in error: the rule of F12 and
// F9 alike.
std::string new_file_name(const char* folder, const char* ext, const char* what,
                          std::string& error);

}  // namespace platform
