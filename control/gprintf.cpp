// Formatted text at a position of the current viewport.
#include <cstdarg>
#include <cstdio>

#include "control/belvo.hpp"

namespace belvo {

int gprintf(int x, int y, const char* fmt, ...) {
    // Room for 139 characters; a longer text is cut there.
    char buffer[140];
    va_list args;
    va_start(args, fmt);
    int count = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (count < 0) {
        buffer[0] = '\0';
    } else if (count > static_cast<int>(sizeof buffer) - 1) {
        count = static_cast<int>(sizeof buffer) - 1;
    }
    outtextxy(x, y, buffer);
    return count;
}

}  // namespace belvo
