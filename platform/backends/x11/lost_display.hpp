// A lost X server ends the run at once. Xlib's own handler calls exit(),
// whose destructors would talk to the dead connection again (and can hang
// in it); this one says so in one line and ends the process with status 69
// (the service went away), calling neither Xlib nor SDL again. A file
// half written is removed, as an interrupted save leaves the old one.
#pragma once

namespace platform::x11 {

inline constexpr int kExitDisplayLost = 69;

// Installs the handler for the connection to the display named (DISPLAY).
// Call it after the connection is open, once Xlib is in use.
void end_run_when_display_lost(const char* display_name);

}  // namespace platform::x11
