#include "platform/dos/clib.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/session.hpp"
#include "platform/files/faults.hpp"
#include "platform/files/file_writer.hpp"

namespace dos {

int rand() {
    std::uint32_t& state = platform::g_machine.clib.rand_state;
    state = state * 22695477u + 1u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

namespace {

// splitmix64's finaliser: every input bit moves about half the output's.
std::uint64_t mixed(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

void srand(unsigned seed) {
    // --seed replaces whatever the program derives from the clock, so a run
    // can be repeated. A screensaver's clock is not enough: a daemon starts
    // one per monitor in the same second, so its window (and its process)
    // goes into the seed, and each monitor draws its own picture.
    const platform::Options& o = platform::options();
    std::uint32_t state = static_cast<std::uint32_t>(o.seed ? *o.seed : seed);
    if (o.screensaver && !o.seed) {
        const std::uint64_t who = (static_cast<std::uint64_t>(o.window_id) << 32) ^
                                  static_cast<std::uint32_t>(::getpid());
        state ^= static_cast<std::uint32_t>(mixed(who ^ (static_cast<std::uint64_t>(seed) << 40)));
    }
    platform::g_machine.clib.rand_state = state;
    platform::session::seeded(state);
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

// A file being written: its bytes go to the platform's file writer, which
// replaces the target only when everything was written and closed.
struct FILE {
    FILE() { platform::pacing::file_writing(true); }
    ~FILE() { platform::pacing::file_writing(false); }
    FILE(const FILE&) = delete;
    FILE& operator=(const FILE&) = delete;

    platform::FileWriter file;
    std::string name;
};

namespace {

// The program only beeps whatever the outcome; the reason goes to standard
// error.
void say_not_saved(const char* name, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "belvo: cannot save %s: %s\n", name, reason.c_str());
}

// While a pipe waits for its reader the window stays alive and a quit
// request ends the wait.
bool give_up_waiting() {
    platform::backend().service();
    return platform::quit_requested();
}

}  // namespace

FILE* fopen(const char* filename, const char* mode) {
    if (!filename || !mode) return nullptr;
    if (std::strcmp(mode, "wb") != 0 && std::strcmp(mode, "w") != 0) return nullptr;
    if (platform::fault("fopen")) {
        say_not_saved(filename, std::strerror(EIO));
        return nullptr;
    }
    auto* f = new (std::nothrow) FILE;
    if (!f) return nullptr;
    if (!f->file.open(filename, give_up_waiting)) {
        say_not_saved(filename, f->file.reason());
        delete f;
        return nullptr;
    }
    f->name = filename;
    return f;
}

int putc(int c, FILE* stream) {
    if (!stream) return EOF;
    const auto byte = static_cast<unsigned char>(c);
    return stream->file.write(&byte, 1) ? byte : EOF;
}

int fclose(FILE* stream) {
    if (!stream) return EOF;
    const bool ok = stream->file.commit();
    if (!ok) say_not_saved(stream->name.c_str(), stream->file.reason());
    const std::string name = stream->name;
    delete stream;  // an uncommitted file removes its temporary
    if (ok) platform::backend().file_saved(name);
    return ok ? 0 : EOF;
}

}  // namespace dos
