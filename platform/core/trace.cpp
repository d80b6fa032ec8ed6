#include "platform/core/trace.hpp"

#include <cstdarg>
#include <cstdio>

namespace platform::trace {
namespace {

std::FILE* g_file = nullptr;
std::vector<std::string>* g_sink = nullptr;

void update() {
    detail::active = g_file != nullptr || g_sink != nullptr;
}

}  // namespace

bool detail::active = false;

void emit(const std::string& line) {
    if (g_file) {
        std::fwrite(line.data(), 1, line.size(), g_file);
        std::fputc('\n', g_file);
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
    g_file = std::fopen(path.c_str(), "w");
    update();
    return g_file != nullptr;
}

void to_memory(std::vector<std::string>* sink) {
    g_sink = sink;
    update();
}

void flush() {
    if (g_file) std::fflush(g_file);
}

void close() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    update();
}

}  // namespace platform::trace
