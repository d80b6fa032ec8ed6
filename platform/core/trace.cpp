#include "platform/core/trace.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/core/core.hpp"
#include "platform/files/file_writer.hpp"

namespace platform::trace {
namespace {

// Replaces its file at the end of the run (or is removed with the process
// at an exit that never gets there).
FileWriter g_file;
bool g_to_file = false;
std::string g_path;
std::vector<std::string>* g_sink = nullptr;

void update() {
    detail::active = g_to_file || g_sink != nullptr;
}

}  // namespace

bool detail::active = false;

void emit(const std::string& line) {
    if (g_to_file) {
        g_file.write(line.data(), line.size());
        g_file.write("\n", 1);
    }
    if (g_sink) g_sink->push_back(line);
}

void emitf(const char* fmt, ...) {
    if (!on()) return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        emit(std::string(buf, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    emit(big);
}

std::string quote(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
    return out;
}

bool to_file(const std::string& path) {
    close();
    g_to_file = g_file.open(path, quit_requested);
    const int error = g_file.error();
    g_path = path;
    update();
    errno = error;
    return g_to_file;
}

void to_memory(std::vector<std::string>* sink) {
    g_sink = sink;
    update();
}

void flush() {
    if (g_to_file) g_file.flush();
}

bool close() {
    if (!g_to_file) return true;
    g_to_file = false;
    update();
    if (g_file.commit()) return true;
    std::fprintf(stderr, "belvo: cannot write the trace file %s: %s\n", g_path.c_str(),
                 g_file.reason().c_str());
    return false;
}

}  // namespace platform::trace
