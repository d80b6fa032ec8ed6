// The settings file, belvo.conf: `option = value` lines with the long
// option names, `#` comments and blank lines. The command line wins over
// it; a flag takes true or false (also yes/no, on/off, 1/0).
//
//   # ~/.config/belvo/belvo.conf
//   scale = 2
//   speed = 0.5
//   mute = true
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Setting {
    int line = 0;
    std::string name;
    std::string value;
};

// Splits the text into settings; false with "LINE: what is wrong" on the
// first line that is not `name = value`.
bool read_settings(const std::string& text, std::vector<Setting>& out, std::string& error);

// $XDG_CONFIG_HOME/belvo/belvo.conf, else ~/.config/belvo/belvo.conf; empty
// when neither variable says where the home is.
std::string default_settings_path(const char* xdg_config_home, const char* home);

// The whole file, when it is a regular file of a settings file's size;
// false with "cannot read PATH: why". With missing_is_empty (the file
// nobody named) a missing file reads as empty, and one that cannot be read
// is told on standard error and reads as empty too.
bool load_settings_file(const std::string& path, bool missing_is_empty, std::string& text,
                        std::string& error);

}  // namespace platform
