#include "platform/backends/x11/lost_display.hpp"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::x11 {
namespace {

// The messages are made when the handler is installed: nothing is
// formatted once the connection is gone.
char g_lost[160];
std::size_t g_lost_size = 0;
char g_stalled[160];
std::size_t g_stalled_size = 0;
Host* g_host = nullptr;

// Our own descriptors of the sockets of every connection the process holds
// to the watched server (SDL opens a second one, for requests): shutting
// them down ends the waits on Xlib's, and they cannot be other files by
// then.
constexpr int kMaxSockets = 8;
std::mutex g_mutex;
int g_fds[kMaxSockets];
int g_fd_count = 0;
bool g_opening = false;  // a connection is being opened: its descriptor is not known yet
std::atomic<bool> g_given_up{false};

// A connection still being opened has nothing to shut down: the watch's
// last step ends the process.
bool give_up() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd_count == 0) return g_opening;
    g_given_up.store(true);
    for (int i = 0; i < g_fd_count; ++i) ::shutdown(g_fds[i], SHUT_RDWR);
    return true;
}

void drop_sockets() {
    for (int i = 0; i < g_fd_count; ++i) ::close(g_fds[i]);
    g_fd_count = 0;
}

struct Peer {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    bool of(int fd) {
        size = sizeof address;
        return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    }
    bool operator==(const Peer& o) const {
        return size == o.size && std::memcmp(&address, &o.address, size) == 0;
    }
};

// Every socket connected where fd is, fd first.
void take_sockets(int fd) {
    g_fds[0] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (g_fds[0] < 0) return;
    g_fd_count = 1;
    Peer server;
    DIR* dir = server.of(fd) ? ::opendir("/proc/self/fd") : nullptr;
    if (!dir) return;
    const int listing = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long n = std::strtol(e->d_name, &end, 10);
        if (*end || end == e->d_name || n == fd || n == listing || n == g_fds[0]) continue;
        const int other = static_cast<int>(n);
        struct stat st {};
        Peer peer;
        if (::fstat(other, &st) != 0 || !S_ISSOCK(st.st_mode) || !peer.of(other) ||
            !(peer == server))
            continue;
        bool known = false;
        for (int i = 0; i < g_fd_count; ++i) {
            struct stat mine {};
            known |= ::fstat(g_fds[i], &mine) == 0 && mine.st_ino == st.st_ino;
        }
        if (known || g_fd_count == kMaxSockets) continue;
        const int copy = ::fcntl(other, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0) g_fds[g_fd_count++] = copy;
    }
    ::closedir(dir);
}

int on_io_error(Display*) {
    const bool stalled = g_given_up.load();
    ssize_t ignored = stalled ? ::write(STDERR_FILENO, g_stalled, g_stalled_size)
                              : ::write(STDERR_FILENO, g_lost, g_lost_size);
    (void)ignored;
    const int status = stalled ? -1 : kExitDisplayLost;
    g_host->end_without_display(status);  // set before the handler was installed
    ::_exit(kExitDisplayLost);
}

std::size_t make_message(char (&out)[160], const char* before, const char* name,
                         const char* after) {
    std::size_t n = 0;
    for (const char* part : {before, name, after})
        for (const char* s = part; *s && n + 2 < sizeof out; ++s) out[n++] = *s;
    out[n++] = '\n';
    return n;
}

}  // namespace

void end_run_when_display_lost(const char* display_name, Host& host) {
    const char* name = display_name && *display_name ? display_name : "(DISPLAY unset)";
    g_lost_size = make_message(g_lost, "belvo: lost the connection to the X server ", name, "");
    g_stalled_size = make_message(g_stalled, "belvo: the X server ", name,
                                  " did not answer in time; ended without it");
    g_host = &host;
    XSetIOErrorHandler(on_io_error);
}

void connection_opening(Host& host) {
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_opening = true;
    }
    host.bound_display_waits(give_up);
}

void watch_connection(int fd, Host& host) {
    if (fd < 0) return;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        drop_sockets();
        take_sockets(fd);
        g_opening = false;
        if (g_fd_count == 0) return;
    }
    host.bound_display_waits(give_up);
}

void connection_closed() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    drop_sockets();
    g_opening = false;
}

}  // namespace platform::x11
