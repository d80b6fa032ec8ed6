// The timer services: delays and the clock.
#pragma once

#include <cstdint>

namespace dos {

// Waits this many milliseconds.
void delay(unsigned milliseconds);

// Seconds since 1970 as a 32-bit count, the way the DOS library kept them.
using time_t = std::int32_t;
time_t time(time_t* timer);
// "Wed Feb 03 09:05:07 1991\n": the 26-character local-time text. Unlike
// the C library's form the day of the month has a leading zero.
char* ctime(const time_t* timer);

}  // namespace dos
