// The one machine.
#include "platform/core/machine.hpp"

#include <version>

#include "platform/files/file_writer.hpp"

namespace platform {

// Initialized before any code runs. The browser build's standard library
// has no constexpr strings and vectors: there it is set up at start-up,
// before main, which nothing in the static initializers depends on.
#if __cpp_lib_constexpr_string >= 201907L && __cpp_lib_constexpr_vector >= 201907L
constinit
#endif
    Machine g_machine;

namespace {

// The file writer, below the machine, hears of its quit requests.
[[maybe_unused]] const bool g_writer_hears_quit = (FileWriter::hear_quit(&g_machine.quit), true);

}  // namespace

}  // namespace platform
