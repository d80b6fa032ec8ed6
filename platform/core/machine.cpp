// The one machine. It goes into the file writer's library: the fault helper
// the writer asks keeps its rules here, and belvo-pic links that library
// without the rest of the core.
#include "platform/core/machine.hpp"

#include "platform/files/file_writer.hpp"

namespace platform {

Machine::Machine() = default;

// Set up at start-up before any other static object (and taken down after
// them all), so that none can find it unbuilt. Until then its storage is
// zero: the flags signal handlers read (quit, shell_pid) are at their start
// values already.
Machine g_machine __attribute__((init_priority(101)));

}  // namespace platform
