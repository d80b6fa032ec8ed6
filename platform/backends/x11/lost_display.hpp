// The X connection's end, however it comes.
//
// A lost X server ends the run at once. Xlib's own handler calls exit(),
// whose destructors would talk to the dead connection again (and can hang
// in it); this one says so in one line and ends the run without the display
// (Host::end_without_display: the recording, the --png picture and the
// trace are kept, a file half written is removed) with status 69 (the
// service went away), calling neither Xlib nor SDL again.
//
// A server that stops answering blocks Xlib's waits for good. Once the run
// starts to end, the watched connection is given a grace (see
// platform/core/end_watch.hpp); then it is shut down from another thread,
// which ends the blocked wait in the same handler, and the run ends without
// the display with the quit's own status.
#pragma once

#include "platform/backend.hpp"

namespace platform::x11 {

inline constexpr int kExitDisplayLost = 69;

// Installs the handler for the connection to the display named (DISPLAY).
// Call it after the connection is open, once Xlib is in use.
void end_run_when_display_lost(const char* display_name, Host& host);

// Bounds the waits on the connection on descriptor fd (ConnectionNumber)
// once the run starts to end. Negative: nothing to watch.
void watch_connection(int fd, Host& host);
// The connection is closed (or about to be, with nothing more to wait on).
void connection_closed();

}  // namespace platform::x11
