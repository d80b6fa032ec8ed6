// The settings file, belvo.conf: `option = value` lines with the long
// option names (or their other spellings), `#` comments and blank lines.
// The command line wins over it; a flag takes true or false (also yes/no,
// on/off, 1/0), and a flag's name alone means true. A UTF-8 byte order
// mark at the start is skipped.
//
//   # ~/.config/belvo/belvo.conf
//   scale = 2
//   speed = 0.5
//   mute
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Setting {
    int line = 0;
    std::string name;
    std::string value;
    bool bare = false;    // the name alone, without '='
    std::string problem;  // why the line is no setting (empty: it is one)
};

// Splits the text into one setting a line; a line that is not `name =
// value` (nor a bare name) is kept with its problem, so that the reader
// of the settings decides whether it stops the run.
std::vector<Setting> read_settings(const std::string& text);

// $XDG_CONFIG_HOME/belvo/belvo.conf, else ~/.config/belvo/belvo.conf; empty
// when neither variable says where the home is.
std::string default_settings_path(const char* xdg_config_home, const char* home);

// The whole file, when it is a regular file of a settings file's size;
// false with "cannot read PATH: why". With missing_is_empty (the file
// nobody named) a missing file reads as empty, and the error of one that
// cannot be read ends in "; no settings read": the caller tells it and
// goes on.
bool load_settings_file(const std::string& path, bool missing_is_empty, std::string& text,
                        std::string& error);

}  // namespace platform
