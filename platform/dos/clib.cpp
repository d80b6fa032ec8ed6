#include "platform/dos/clib.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/core/faults.hpp"
#include "platform/files/replacing_file.hpp"

namespace dos {
namespace {

// Before any srand the generator behaves as after srand(1).
std::uint32_t g_rand_state = 1;

}  // namespace

int rand() {
    g_rand_state = g_rand_state * 22695477u + 1u;
    return static_cast<int>((g_rand_state >> 16) & 0x7FFFu);
}

void srand(unsigned seed) {
    // --seed replaces whatever the program derives from the clock, so a run
    // can be repeated.
    const auto& forced = platform::options().seed;
    g_rand_state = static_cast<std::uint32_t>(forced ? *forced : seed);
}

std::int32_t atol(const char* s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    // Unsigned arithmetic wraps modulo 2^32 like the 32-bit long of the DOS
    // compilers, without signed overflow.
    std::uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + static_cast<std::uint32_t>(*s - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

void* malloc(std::size_t size) {
    if (platform::fault("malloc")) return nullptr;
    return std::malloc(size ? size : 1);
}

void free(void* block) {
    std::free(block);
}

// A file being written: buffered bytes on their way to a file that
// replaces the target only when everything was written and closed.
struct FILE {
    platform::ReplacingFile file;
    std::string name;
    bool error = false;
    std::vector<unsigned char> buffer;
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

bool drain(FILE* f) {
    if (f->error) return false;
    if (!f->buffer.empty() && !f->file.write(f->buffer.data(), f->buffer.size())) f->error = true;
    f->buffer.clear();
    return !f->error;
}

}  // namespace

FILE* fopen(const char* filename, const char* mode) {
    if (!filename || !mode) return nullptr;
    if (std::strcmp(mode, "wb") != 0 && std::strcmp(mode, "w") != 0) return nullptr;
    if (platform::fault("fopen")) return nullptr;
    auto* f = new (std::nothrow) FILE;
    if (!f) return nullptr;
    if (!f->file.open(filename)) {
        delete f;
        return nullptr;
    }
    f->buffer.reserve(kBufferSize);
    f->name = filename;
    return f;
}

int putc(int c, FILE* stream) {
    if (!stream || stream->error) return EOF;
    if (stream->buffer.size() >= kBufferSize && !drain(stream)) return EOF;
    const auto byte = static_cast<unsigned char>(c);
    stream->buffer.push_back(byte);
    return byte;
}

int fclose(FILE* stream) {
    if (!stream) return EOF;
    const bool ok = drain(stream) && stream->file.commit();
    const std::string name = stream->name;
    delete stream;  // an uncommitted file removes its temporary
    if (ok) platform::backend().file_saved(name);
    return ok ? 0 : EOF;
}

}  // namespace dos
