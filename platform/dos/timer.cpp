/*
 * Runs the program's delays and calendar time off the platform clock, which counts microseconds,
 * so both follow that clock rather than reading the host's time directly.
 */
#include "platform/dos/timer.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/clock.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"

namespace dos {

void delay(unsigned milliseconds) {
    if (platform::trace::on()) platform::trace::emitf("delay %u", milliseconds);
    platform::service();
    platform::pacing::sync();
    // The deadline is absolute and in microseconds: 50 ms adds 50000. Widening before the
    // multiplication keeps delays above 4294967 ms from overflowing 32 bits.
    platform::clock::wait_until(platform::clock::now() + std::uint64_t{milliseconds} * 1000, false);
    platform::pacing::restart_budget();
    platform::service();
}

time_t time(time_t* timer) {
    platform::service();
    platform::pacing::sync();
    // Division drops the started second: 2999999 microseconds add 2 to the epoch.
    const std::int64_t secs =
        platform::epoch() + static_cast<std::int64_t>(platform::clock::now() / 1000000);
    // The 32-bit count wraps as the DOS library's did.
    const time_t t = static_cast<time_t>(static_cast<std::uint32_t>(secs));
    if (timer) *timer = t;
    return t;
}

char* ctime(const time_t* timer) {
    // Shared by all calls, so the next one overwrites the text a caller still holds.
    static char text[26];
    if (!timer) return nullptr;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // localtime_r needs the host's type, not the 32-bit dos::time_t.
    const std::time_t t = *timer;
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) {
        std::memcpy(text, "Thu Jan 01 00:00:00 1970\n", 26);
        return text;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %4d\n", kDays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    // A 32-bit time has a four-digit year, so the text with its newline is exactly 25 characters.
    std::memcpy(text, buf, 25);
    text[25] = '\0';
    return text;
}

}  // namespace dos
