#include "platform/files/file_writer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files/faults.hpp"

namespace platform {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;
// How often a pipe without a reader is tried again.
constexpr long kReaderPollNs = 20 * 1000 * 1000;
// A new file's names: the name itself, then -2 ... up to this.
constexpr int kMaxNewNames = 1000;

// The mode a newly created file gets from the process's umask.
mode_t created_mode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// "dir/" of "dir/name", empty for a bare name.
std::string dir_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from path to the name of the file itself, which
// need not exist. A relative link is read from its own directory.
bool resolve(const std::string& path, std::string& target, struct stat& st, bool& exists) {
    std::string p = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            target = p;
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = p;
            exists = true;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                         '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;  // the link grew while it was read
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        p = link.front() == '/' ? link : dir_of(p) + link;
    }
    errno = ELOOP;
    return false;
}

// Keeps the standard streams' numbers free: with one of them closed, a
// file opened now would otherwise receive what is printed there.
int above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// The machine's quit request (FileWriter::hear_quit).
std::atomic<const std::atomic<bool>*> g_quit{nullptr};

// A pipe opened without O_NONBLOCK waits in the kernel for a reader, deaf
// to quit requests; this waits here instead, until a quit request (a
// signal, the window's close) or until the caller gives up.
int open_pipe(const std::string& path, const FileWriter::GiveUp& give_up, bool& gave_up) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int saved = errno;
                ::close(fd);
                errno = saved;
                return -1;
            }
            return fd;
        }
        if (errno == EINTR) continue;
        if (errno != ENXIO) return -1;  // ENXIO: no reader yet
        const std::atomic<bool>* quit = g_quit.load();
        if ((quit && quit->load()) || (give_up && give_up())) {
            gave_up = true;
            errno = ENXIO;
            return -1;
        }
        const timespec pause{0, kReaderPollNs};
        ::nanosleep(&pause, nullptr);
    }
}

// The stand-in on the standard streams found closed (hold_closed_streams):
// one pipe, whose inode no other name leads to.
std::atomic<bool> g_stand_in_made{false};
dev_t g_stand_in_dev = 0;
ino_t g_stand_in_ino = 0;

bool is_stand_in(const struct stat& st) {
    return g_stand_in_made.load() && S_ISFIFO(st.st_mode) && st.st_dev == g_stand_in_dev &&
           st.st_ino == g_stand_in_ino;
}

bool all_digits(const char* p, std::size_t n) {
    if (n == 0) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// belvo-YYYYMMDD-HHMMSS.ext or belvo-YYYYMMDD-HHMMSS-N.ext, ext png or gif:
// the names a screenshot and a recording of a window take.
bool is_timestamped(const char* name, std::size_t size) {
    const std::string_view n(name, size);
    if (n.size() < 25 || n.substr(0, 6) != "belvo-" || n[14] != '-') return false;
    if (!all_digits(name + 6, 8) || !all_digits(name + 15, 6)) return false;
    const std::string_view ext = n.substr(n.size() - 4);
    if (ext != ".png" && ext != ".gif") return false;
    const std::string_view rest = n.substr(21, n.size() - 25);
    return rest.empty() || (rest[0] == '-' && all_digits(rest.data() + 1, rest.size() - 1));
}

// .NAME.PID.XXXXXX, NAME being base or a timestamped name: a temporary a
// writer of this program made; pid is its process.
bool is_temporary_of(const char* name, const std::string& base, pid_t& pid) {
    const std::size_t size = std::strlen(name);
    // "." NAME "." at least one digit "." six letters or digits
    if (size < 11 || name[0] != '.' || name[size - 7] != '.') return false;
    for (std::size_t i = size - 6; i < size; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    std::size_t dot = size - 8;
    while (dot > 0 && name[dot] >= '0' && name[dot] <= '9') --dot;
    const std::size_t digits = size - 7 - dot - 1;
    if (name[dot] != '.' || digits == 0 || digits > 10 || dot < 2) return false;
    long long n = 0;
    for (std::size_t i = dot + 1; i < size - 7; ++i) n = n * 10 + (name[i] - '0');
    if (n <= 0 || n > INT_MAX) return false;
    const std::size_t name_size = dot - 1;
    if (!(name_size == base.size() && std::memcmp(name + 1, base.data(), name_size) == 0) &&
        !is_timestamped(name + 1, name_size))
        return false;
    pid = static_cast<pid_t>(n);
    return true;
}

}  // namespace

bool FileWriter::fail(int error) {
    if (!failed_) {
        failed_ = true;
        error_ = error;
    }
    errno = error_;
    return false;
}

std::string FileWriter::reason() const {
    if (gave_up_ && error_ == ENXIO) return "no reader came before the quit";
    return std::strerror(error_);
}

namespace {

// A temporary beside the target, named after it and this process so that a
// sweep knows whose it is; -1 with errno when none can be made there.
int make_temporary(const std::string& dir, const std::string& base, std::string& temp) {
    temp = dir + "." + base + "." + std::to_string(::getpid()) + ".XXXXXX";
    if (platform::fault("temporary")) {
        errno = EACCES;
        return -1;
    }
    return above_stdio(::mkostemp(temp.data(), O_CLOEXEC));
}

}  // namespace

void FileWriter::start_over(Mode mode) {
    abort();
    failed_ = false;
    gave_up_ = false;
    error_ = 0;
    mode_ = mode;
    created_ = false;
    buffer_.clear();
}

bool FileWriter::open(const std::string& path, const GiveUp& give_up) {
    start_over(Mode::Replace);
    if (path.empty()) return fail(ENOENT);

    // What the name finally stands for, as the kernel sees it.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return fail(errno);
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    // /dev/stdout of a stream that was closed: as closed.
    if (exists && is_stand_in(st)) return fail(EBADF);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: nothing to rename over, written as it is.
        mode_ = Mode::Straight;
        target_ = path;
        fd_ = S_ISFIFO(st.st_mode) ? open_pipe(path, give_up, gave_up_)
                                   : ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        fd_ = above_stdio(fd_);
        if (fd_ < 0) return fail(errno);
        buffer_.reserve(kBufferSize);
        return true;
    }

    struct stat lst {};
    bool target_exists = false;
    if (!resolve(path, target_, lst, target_exists)) return fail(errno);
    if (exists && (!target_exists || lst.st_dev != st.st_dev || lst.st_ino != st.st_ino)) {
        // A link whose text is not the file's name (/dev/stdout through
        // /proc/self/fd): only the kernel can open what it leads to.
        target_ = path;
        return open_in_place(true);
    }
    const std::string dir = dir_of(target_);
    const std::string base = base_of(target_);
    if (base.empty()) return fail(EISDIR);
    if (target_exists && ::access(target_.c_str(), W_OK) != 0)
        return fail(errno);  // what a plain open for writing would refuse
    remove_stale_temporaries(dir, base);
    // Other names of the file must see the new contents.
    if (target_exists && lst.st_nlink > 1) return open_in_place(true);

    file_mode_ = target_exists ? (lst.st_mode & 07777) : created_mode();
    std::string temp;
    const int fd = make_temporary(dir, base, temp);
    if (fd < 0) {
        // No temporary here (a read-only directory, a name too long for the
        // suffix): a plain write may still succeed.
        return open_in_place(target_exists);
    }
    fd_ = fd;
    set_temp(temp);
    buffer_.reserve(kBufferSize);
    return true;
}

std::string FileWriter::candidate(int n) const {
    return n == 1 ? stem_ + ext_ : stem_ + "-" + std::to_string(n) + ext_;
}

bool FileWriter::open_new(const std::string& path) {
    start_over(Mode::New);
    const std::string dir = dir_of(path);
    const std::string base = base_of(path);
    if (base.empty()) return fail(path.empty() ? ENOENT : EISDIR);
    const std::size_t dot = base.rfind('.');
    ext_ = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    stem_ = path.substr(0, path.size() - ext_.size());
    // The name it is likely to get: the first that is free now.
    struct stat st {};
    for (next_ = 1; next_ < kMaxNewNames && ::lstat(candidate(next_).c_str(), &st) == 0; ++next_) {}
    target_ = candidate(next_);
    remove_stale_temporaries(dir, base);
    file_mode_ = created_mode();
    std::string temp;
    const int fd = make_temporary(dir, base, temp);
    // No temporary here: written where it stays, the name taken now.
    if (fd < 0) return claim_in_place() || fail(errno);
    fd_ = fd;
    set_temp(temp);
    buffer_.reserve(kBufferSize);
    return true;
}

// Creates the first free name, exclusively, and writes into it.
bool FileWriter::claim_in_place() {
    if (platform::fault("create")) {
        errno = EACCES;
        return false;
    }
    for (; next_ <= kMaxNewNames; ++next_) {
        target_ = candidate(next_);
        const int fd = above_stdio(
            ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
        if (fd >= 0) {
            fd_ = fd;
            created_ = true;
            mode_ = Mode::InPlace;
            buffer_.reserve(kBufferSize);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

// The whole temporary takes the first free name: a second link made only
// where no file is (link fails on an existing name), the temporary's name
// then removed. Where the file system has no hard links, the name is taken
// by an exclusive create and the temporary renamed onto that claim.
bool FileWriter::put_new_in_place() {
    for (; next_ <= kMaxNewNames; ++next_) {
        target_ = candidate(next_);
        if (::link(temp_.c_str(), target_.c_str()) == 0) {
            ::unlink(temp_.c_str());
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EMLINK)
            return false;
        const int fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        ::close(fd);
        if (::rename(temp_.c_str(), target_.c_str()) == 0) return true;
        const int saved = errno;
        ::unlink(target_.c_str());
        errno = saved;
        return false;
    }
    errno = EEXIST;
    return false;
}

namespace {

// The temporaries being written, where a signal handler can find them
// without allocating: a slot holds a path while its flag is set.
constexpr int kUnfinishedSlots = 8;
struct Unfinished {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
Unfinished g_unfinished[kUnfinishedSlots];

}  // namespace

void FileWriter::set_temp(const std::string& temp) {
    temp_ = temp;
    if (temp.size() >= PATH_MAX) return;
    for (Unfinished& u : g_unfinished) {
        if (u.used.load()) continue;
        std::memcpy(u.path, temp.c_str(), temp.size() + 1);
        u.used.store(true);
        return;
    }
}

void FileWriter::clear_temp() {
    for (Unfinished& u : g_unfinished)
        if (u.used.load() && temp_ == u.path) u.used.store(false);
    temp_.clear();
}

void FileWriter::hear_quit(const std::atomic<bool>* quit) {
    g_quit.store(quit);
}

void FileWriter::remove_unfinished() {
    for (Unfinished& u : g_unfinished)
        if (u.used.load()) ::unlink(u.path);
}

bool FileWriter::open_in_place(bool existed) {
    mode_ = Mode::InPlace;
    if (!existed && platform::fault("create")) return fail(EACCES);
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (existed ? O_TRUNC : O_CREAT | O_EXCL);
    fd_ = above_stdio(::open(target_.c_str(), flags, 0666));
    if (fd_ < 0) return fail(errno);
    created_ = !existed;
    buffer_.reserve(kBufferSize);
    return true;
}

void FileWriter::remove_stale_temporaries(const std::string& dir, const std::string& base) const {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const int saved = errno;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        pid_t pid = 0;
        if (!is_temporary_of(e->d_name, base, pid) || pid == self) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to know
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
    errno = saved;
}

namespace {

bool write_all(int fd, const unsigned char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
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

}  // namespace

bool FileWriter::flush() {
    if (failed_) return fail(error_);
    if (fd_ < 0) return fail(EBADF);
    const bool ok = write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok || fail(errno);
}

bool FileWriter::write(const void* data, std::size_t size) {
    if (failed_) return fail(error_);
    if (fd_ < 0) return fail(EBADF);
    const auto* p = static_cast<const unsigned char*>(data);
    if (buffer_.size() + size > kBufferSize && !flush()) return false;
    if (size >= kBufferSize) return write_all(fd_, p, size) || fail(errno);
    buffer_.insert(buffer_.end(), p, p + size);
    return true;
}

bool FileWriter::commit() {
    if (fd_ < 0) return fail(failed_ ? error_ : EBADF);
    flush();
    const bool replace = mode_ == Mode::Replace || mode_ == Mode::New;
    if (!failed_ && replace && ::fchmod(fd_, file_mode_) != 0) fail(errno);
    // Pipes and character devices cannot be synced, and need not be.
    if (!failed_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
    if (!failed_ && replace) {
        const bool placed =
            mode_ == Mode::New ? put_new_in_place() : ::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!placed) {
            fail(errno);
        } else {
            clear_temp();
            // The rename itself is kept only once the directory is synced.
            const std::string dir = dir_of(target_);
            const int dfd =
                ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dfd >= 0) {
                ::fsync(dfd);
                ::close(dfd);
            }
        }
    }
    if (failed_) {
        abort();
        errno = error_;
        return false;
    }
    created_ = false;
    return true;
}

void FileWriter::abort() {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    clear_temp();
    // A file this writer created in place never became whole.
    if (created_) ::unlink(target_.c_str());
    created_ = false;
    buffer_.clear();
    errno = saved;
}

void FileWriter::hold_closed_streams() {
    bool closed[3] = {};
    bool any = false;
    for (int fd = 0; fd < 3; ++fd) {
        closed[fd] = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
        any = any || closed[fd];
    }
    if (!any || g_stand_in_made.load()) return;
    // A pipe's ends the wrong way round: standard input gets the end that
    // only writes, the outputs the end that only reads.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const int read_end = above_stdio(ends[0]);
    const int write_end = above_stdio(ends[1]);
    if (read_end < 0 || write_end < 0) {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
        return;
    }
    struct stat st {};
    if (::fstat(read_end, &st) == 0) {
        g_stand_in_dev = st.st_dev;
        g_stand_in_ino = st.st_ino;
        g_stand_in_made.store(true);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (closed[fd]) ::dup2(fd == 0 ? write_end : read_end, fd);
    ::close(read_end);
    ::close(write_end);
}

}  // namespace platform
