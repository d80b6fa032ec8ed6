// The one machine.
#include "platform/core/machine.hpp"

#include "platform/files/file_writer.hpp"

namespace platform {

Machine::Machine() = default;

// Set up at start-up before any other static object (and taken down after
// them all), so that none can find it unbuilt. Until then its storage is
// zero: the flags signal handlers read (quit, shell_pid) are at their start
// values already.
Machine g_machine __attribute__((init_priority(101)));

namespace {

// The file writer, below the machine, hears of its quit requests.
[[maybe_unused]] const bool g_writer_hears_quit = (FileWriter::hear_quit(&g_machine.quit), true);

}  // namespace

}  // namespace platform
