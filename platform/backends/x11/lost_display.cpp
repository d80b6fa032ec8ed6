#include "platform/backends/x11/lost_display.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/files/file_writer.hpp"

namespace platform::x11 {
namespace {

// The messages are made when the handler is installed: nothing is
// formatted once the connection is gone.
char g_lost[160];
std::size_t g_lost_size = 0;
char g_stalled[160];
std::size_t g_stalled_size = 0;
Host* g_host = nullptr;

// Our own descriptor of the watched connection's socket: shutting it down
// ends the waits on Xlib's, and it cannot be another file by then.
std::mutex g_mutex;
int g_fd = -1;
std::atomic<bool> g_given_up{false};

bool give_up() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd < 0) return false;
    g_given_up.store(true);
    ::shutdown(g_fd, SHUT_RDWR);
    return true;
}

int on_io_error(Display*) {
    const bool stalled = g_given_up.load();
    ssize_t ignored = stalled ? ::write(STDERR_FILENO, g_stalled, g_stalled_size)
                              : ::write(STDERR_FILENO, g_lost, g_lost_size);
    (void)ignored;
    const int status = stalled ? -1 : kExitDisplayLost;
    if (g_host) g_host->end_without_display(status);
    FileWriter::remove_unfinished();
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

void watch_connection(int fd, Host& host) {
    if (fd < 0) return;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fd >= 0) ::close(g_fd);
        g_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (g_fd < 0) return;
    }
    g_host = &host;
    host.bound_display_waits(give_up);
}

void connection_closed() {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
}

}  // namespace platform::x11
