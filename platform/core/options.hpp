// The command line: `belvo [options] [shape]`. Every option is a row of
// one table; the parser and --help are made from it, and a
// test holds the manual page and the README to it. Options are long options;
// a word with one dash is one of the X toolkit's spellings (-root) or a
// number (-3, a shape argument), else an error; `--` ends them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/core/settings.hpp"

namespace platform {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    Options options;
    // argv[0] followed by the program's own arguments: the shape of
    // --shape, or the arguments that are not options, in order.
    std::vector<std::string> args;
    // --shape N, which stands for a bare shape argument: 0..shapes, the
    // program's shapes (Environment::shapes) being 1..shapes.
    std::optional<int> shape;
    int shapes = 0;
    bool shape_from_settings = false;
    // The options given, by name, in order.
    std::vector<std::string> given;
    // Action::Error: one line naming the offending option (or line of the
    // settings file).
    std::string error;
    // Lines of the settings file left out (Environment::skip_bad_settings),
    // each "FILE:LINE: what is wrong".
    std::vector<std::string> warnings;

    bool has(const char* name) const;
};

// The kinds of run; an option that does nothing in a run is an error there.
enum RunMode : unsigned {
    kHeadlessRun = 1u << 0,     // --headless
    kWindowRun = 1u << 1,       // the SDL window
    kScreensaverRun = 1u << 2,  // --root, --window-id or XSCREENSAVER_WINDOW
    kBrowserRun = 1u << 3,      // the page in a browser
    kEveryRun = kHeadlessRun | kWindowRun | kScreensaverRun | kBrowserRun,
};

// One option.
struct OptionRow {
    const char* name;   // spelled --name
    const char* value;  // the value's name in the usage ("N"); null for a flag
    const char* help;   // its text in --help; '\n' continues it on a new line
    unsigned modes;     // RunMode bits: the runs it does something in
    // Reads the value (empty for a flag) into cl; false with what was
    // expected in `why`. Numbers are range-checked as they are read.
    bool (*apply)(const std::string& value, CommandLine& cl, std::string& why);
    // Other spellings, blank-separated: the X toolkit's single dash ("-root"),
    // or another long name ("--cycle-colors"), good in the settings file too.
    const char* also = nullptr;
    // May be given in the settings file (platform/core/settings.hpp).
    bool setting = false;
};

std::span<const OptionRow> option_table();

// What the command line is read against.
struct Environment {
    const char* trace = nullptr;  // BELVO_TRACE (null when unset); --trace wins
    // XScreenSaver's daemon names its window here: a run without
    // --window-id or --headless becomes a screensaver run in that window.
    const char* screensaver_window = nullptr;
    bool browser = false;  // the run is the browser page's
    // The settings file's lines, applied before the command line, and its
    // name for messages.
    const std::vector<Setting>* settings = nullptr;
    std::string settings_path = {};
    // A bad line of the settings file is left out (in CommandLine::warnings)
    // instead of stopping the run: the file nobody named on the command line.
    bool skip_bad_settings = false;
    // The program's shapes are 1..shapes (RunSetup::shapes).
    int shapes = 0;
};

// args[0] is the program's name.
CommandLine parse_command_line(const std::vector<std::string>& args, const Environment& env = {});

// What follows a usage error's line.
inline constexpr const char* kTryHelp = "Try 'belvo --help'.";
// --help and --version texts, each ending in a newline; --help names the
// program's shapes, 1..shapes.
std::string help_text(int shapes);
std::string version_text();

// Exit statuses of the platform itself (sysexits.h).
inline constexpr int kExitUsage = 64;
inline constexpr int kExitSoftware = 70;
inline constexpr int kExitIoError = 74;

}  // namespace platform
