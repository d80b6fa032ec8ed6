/*
 * Writes a file through a temporary sibling renamed over the target at commit, or straight into
 * the target when that is a device or pipe. open() resolves the name and picks the way, write()
 * adds bytes at fd_, and commit() or abort() ends the job. An empty temp_ with an open fd_ marks
 * the straight way, which has nothing to rename or remove.
 */
#include "platform/files/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// The mode a newly created file gets from the process's umask.
mode_t created_mode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool ReplacingFile::open(const std::string& path) {
    abort();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string target = path;
    mode_t mode = created_mode();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Refuse what a plain open for writing would refuse.
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) return false;
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe cannot be replaced by renaming: write to it.
            fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0) return false;
            target_ = path;
            return true;
        }
        // mkostemp creates the temporary as 0600, so the old file's bits are kept for commit() to
        // apply.
        mode = st.st_mode & 07777;
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            // Replace the file the link points to and keep the link.
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return false;
            // Renaming over path itself would replace the link.
            target = real;
            std::free(real);
        }
    } else if (errno != ENOENT) {
        return false;
    }

    // "out/a.txt" splits into "out/" and "a.txt"; without a slash the temporary goes into the
    // current directory.
    const std::size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    target_ = target;
    temp_ = temp;
    mode_ = mode;
    return true;
}

bool ReplacingFile::write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplacingFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = fd_;
    // Cleared first, so that a later abort() cannot close the number again.
    fd_ = -1;
    if (temp_.empty()) return ::close(fd) == 0;

    // Mode and data must be settled before the rename makes the file visible under its final name.
    bool ok = ::fchmod(fd, mode_) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        errno = saved;
    }
    temp_.clear();
    return ok;
}

void ReplacingFile::abort() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        // unlink may change errno, which a caller may still want to read.
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
    }
    temp_.clear();
}

}  // namespace platform
