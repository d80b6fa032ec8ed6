// The command line: `belvo [options] [shape]`. Options are long options
// only, so an argument such as -3 stays a shape argument; `--` ends them.
#pragma once

#include <string>
#include <vector>

#include "platform/core/core.hpp"

namespace platform {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    Options options;
    // argv[0] followed by the arguments that are not options, in order:
    // what the program's own main receives.
    std::vector<std::string> args;
    // Action::Error: one line naming the offending option.
    std::string error;
};

// env_trace: the value of BELVO_TRACE (null when unset); --trace wins.
CommandLine parse_command_line(int argc, const char* const* argv, const char* env_trace);

// XScreenSaver's daemon names the window to draw in with the environment
// variable XSCREENSAVER_WINDOW (env_window, null when unset): a run without
// --window-id or --headless becomes a screensaver run in that window.
void apply_screensaver_window(const char* env_window, CommandLine& cl);

// The one-line usage shown after an error.
std::string usage_line();
// --help and --version texts, each ending in a newline.
std::string help_text();
std::string version_text();

// Exit statuses of the command line itself (sysexits.h).
inline constexpr int kExitUsage = 64;
inline constexpr int kExitSoftware = 70;

}  // namespace platform
