#include "platform/backends/x11/lost_display.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/files/file_writer.hpp"

namespace platform::x11 {
namespace {

// The message is made when the handler is installed: nothing is formatted
// or allocated once the connection is gone.
char g_message[160];
std::size_t g_message_size = 0;

int on_io_error(Display*) {
    FileWriter::remove_unfinished();
    ssize_t ignored = ::write(STDERR_FILENO, g_message, g_message_size);
    (void)ignored;
    ::_exit(kExitDisplayLost);
}

}  // namespace

void end_run_when_display_lost(const char* display_name) {
    const char* name = display_name && *display_name ? display_name : "(DISPLAY unset)";
    static const char kPrefix[] = "belvo: lost the connection to the X server ";
    std::size_t n = 0;
    const auto add = [&](const char* s) {
        for (; *s && n + 2 < sizeof g_message; ++s) g_message[n++] = *s;
    };
    add(kPrefix);
    add(name);
    g_message[n++] = '\n';
    g_message_size = n;
    XSetIOErrorHandler(on_io_error);
}

}  // namespace platform::x11
