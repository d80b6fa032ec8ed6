/*
 * Passes trace lines to a file, to a list in memory, or to both at once. The active flag that on()
 * tests is derived from these two targets, so callers can skip the formatting when neither is set.
 * to_file opens the file and close commits it; the FileWriter outlives the close so that reason()
 * can still be asked.
 */
#include "platform/core/trace.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/core/core.hpp"
#include "platform/files/file_writer.hpp"

namespace platform::trace {
namespace {

// The machine's trace, by a shorter name. Its file replaces the old one at
// the end of the run (or is removed with the process at an exit that never
// gets there).
constexpr Machine::Trace& g_trace = g_machine.trace;

// Has to follow each change to to_file or sink, or on() would answer for the old targets.
void update() {
    g_trace.active = g_trace.to_file || g_trace.sink != nullptr;
}

}  // namespace

void emit(const std::string& line) {
    if (g_trace.to_file) {
        // Write results are not tested here; a failure comes out when close commits.
        g_trace.file->write(line.data(), line.size());
        g_trace.file->write("\n", 1);
    }
    if (g_trace.sink) g_trace.sink->push_back(line);
}

void emitf(const char* fmt, ...) {
    if (!on()) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // n leaves out the closing NUL: 511 characters still fit in buf, 512 take the longer way.
    if (static_cast<std::size_t>(n) < sizeof buf) {
        emit(std::string(buf, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf used up ap, so the arguments are started afresh.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    emit(big);
}

std::string quote(const char* text) {
    std::string out = "\"";
    // A null pointer is traced as an empty string, "".
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
    return out;
}

bool to_file(const std::string& path) {
    // An open trace file is committed before its writer is used for the new path.
    close();
    if (!g_trace.file) g_trace.file = std::make_unique<FileWriter>();
    g_trace.to_file = g_trace.file->open(path, quit_requested);
    const int error = g_trace.file->error();
    g_trace.path = path;
    update();
    // Set last, since the steps after the open could change errno.
    errno = error;
    return g_trace.to_file;
}

std::string reason() {
    return g_trace.file ? g_trace.file->reason() : std::string();
}

void to_memory(std::vector<std::string>* sink) {
    // The vector stays the caller's and must live until another sink or null is set.
    g_trace.sink = sink;
    update();
}

void flush() {
    if (g_trace.to_file) g_trace.file->flush();
}

bool close() {
    if (!g_trace.to_file) return true;
    // Cleared before the commit, so a second close does nothing and returns true.
    g_trace.to_file = false;
    update();
    if (g_trace.file->commit()) return true;
    std::fprintf(stderr, "belvo: cannot write the trace file %s: %s\n", g_trace.path.c_str(),
                 g_trace.file->reason().c_str());
    return false;
}

}  // namespace platform::trace
