// The call trace: one line per state-changing call the program makes, in
// order. It is the debugging aid of --trace FILE / BELVO_TRACE=FILE and the
// spy the tests read. Format: the call's name, then its arguments as decimal
// integers as passed, separated by single spaces; strings in double quotes
// with \" and \\ escaped.
#pragma once

#include <string>
#include <vector>

#include "platform/core/machine.hpp"

namespace platform::trace {

// True while anything records the trace; callers test it before formatting.
// Inline: the graphics library asks once per call, millions of times a second.
inline bool on() {
    return g_machine.trace.active;
}

// Appends one line (without the newline).
void emit(const std::string& line);
// Formats a line printf-style and appends it.
void emitf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A double-quoted, escaped string for a trace line.
std::string quote(const char* text);

// Writes the trace to a file: opened now (false with errno on failure), in
// place when the trace is closed.
bool to_file(const std::string& path);
// Why the trace file could not be opened or written.
std::string reason();
// Collects the trace in memory (tests). Null stops collecting.
void to_memory(std::vector<std::string>* sink);
void flush();
// Puts the file in place. False, with one line on standard error, when the
// trace could not be written whole.
bool close();

}  // namespace platform::trace
