#include "platform/clib.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/core.hpp"
#include "platform/faults.hpp"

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

// A file being written: the bytes go to a temporary file beside the target,
// which replaces the target only when everything was written and closed.
struct FILE {
    int fd = -1;
    std::string target;
    std::string temp;
    mode_t mode = 0644;
    bool error = false;
    std::vector<unsigned char> buffer;
};

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool drain(FILE* f) {
    if (f->error) return false;
    if (!f->buffer.empty() && !write_all(f->fd, f->buffer.data(), f->buffer.size()))
        f->error = true;
    f->buffer.clear();
    return !f->error;
}

// The mode a newly created file gets from the process's umask.
mode_t default_mode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

void discard(FILE* f) {
    if (f->fd >= 0) ::close(f->fd);
    if (!f->temp.empty()) ::unlink(f->temp.c_str());
    delete f;
}

}  // namespace

FILE* fopen(const char* filename, const char* mode) {
    if (!filename || !mode || !*filename) return nullptr;
    if (std::strcmp(mode, "wb") != 0 && std::strcmp(mode, "w") != 0) return nullptr;
    if (platform::fault("fopen")) return nullptr;

    const std::string target = filename;
    mode_t file_mode = default_mode();
    struct stat st {};
    if (::stat(filename, &st) == 0) {
        // Refuse what a plain open for writing would refuse.
        if (S_ISDIR(st.st_mode)) return nullptr;
        if (::access(filename, W_OK) != 0) return nullptr;
        if (S_ISREG(st.st_mode)) file_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return nullptr;
    }

    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return nullptr;

    auto* f = new (std::nothrow) FILE;
    if (!f) return nullptr;
    f->target = target;
    f->mode = file_mode;
    std::string pattern = dir + "." + base + ".XXXXXX";
    f->fd = ::mkstemp(pattern.data());
    if (f->fd < 0) {
        delete f;
        return nullptr;
    }
    f->temp = pattern;
    f->buffer.reserve(kBufferSize);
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
    bool ok = drain(stream);
    ok = ok && ::fchmod(stream->fd, stream->mode) == 0;
    ok = ok && ::fsync(stream->fd) == 0;
    const int fd = stream->fd;
    stream->fd = -1;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(stream->temp.c_str(), stream->target.c_str()) == 0;
    if (ok) {
        stream->temp.clear();
        delete stream;
        return 0;
    }
    discard(stream);
    return EOF;
}

}  // namespace dos
