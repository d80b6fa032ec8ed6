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

// A connection is about to be opened (XOpenDisplay, SDL's video): until
// its descriptor is known a run that does not end in time is ended at once.
void connection_opening(Host& host);
// Bounds the waits on the connection on descriptor fd (ConnectionNumber)
// once the run starts to end. Negative: nothing to watch (yet).
void watch_connection(int fd, Host& host);
// The connection is closed, or none was opened.
void connection_closed();

}  // namespace platform::x11
