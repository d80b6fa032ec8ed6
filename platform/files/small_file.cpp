/*
 * Loads a whole regular file into a string, up to a size limit. The path is opened without
 * blocking, the open descriptor is checked, and the bytes are then read in chunks until the end,
 * while Descriptor closes the file on every way out. Unless the result is Read, text is left
 * empty; reason is filled only for Refused.
 */
#include "platform/files/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/faults.hpp"

namespace platform {
namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

SmallFile read_small_file(const std::string& path, std::string& text, std::string& reason,
                          std::size_t limit) {
    text.clear();
    reason.clear();
    // Without O_NONBLOCK a pipe would wait here for a writer.
    Descriptor d;
    d.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A fault takes the same path as a real refused open. The number is reset to -1 so that the
    // destructor does not close it twice.
    if (d.fd >= 0 && platform::fault("read")) {
        ::close(d.fd);
        d.fd = -1;
        errno = EACCES;
    }
    if (d.fd < 0) {
        if (errno == ENOENT) return SmallFile::Missing;
        reason = std::strerror(errno);
        return SmallFile::Refused;
    }
    // With standard input closed, open may return 0; the duplicate gets the lowest free number
    // from 3 up.
    if (d.fd <= STDERR_FILENO) {
        // A closed standard stream's number stays free for it.
        const int moved = ::fcntl(d.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int saved = errno;
        ::close(d.fd);
        d.fd = moved;
        if (d.fd < 0) {
            reason = std::strerror(saved);
            return SmallFile::Refused;
        }
    }
    // Asking the descriptor, not the path, means the file checked is the file read, even if the
    // name is replaced meanwhile.
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) {
        reason = std::strerror(errno);
        return SmallFile::Refused;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        return SmallFile::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return SmallFile::Refused;
    }
    const std::string too_long = "longer than " + std::to_string(limit / 1024) + " KB";
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        reason = too_long;
        return SmallFile::Refused;
    }
    // The size may change while the file is read: the limit holds still.
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(d.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            text.clear();
            return SmallFile::Refused;
        }
        if (n == 0) break;
        // Tested before appending, so text never outgrows the limit; a file of exactly limit bytes
        // passes.
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            reason = too_long;
            text.clear();
            return SmallFile::Refused;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    return SmallFile::Read;
}

}  // namespace platform
