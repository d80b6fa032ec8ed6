// How often a surface presents while the program draws. Nobody follows
// the drawing at more than this, and each present costs its comparison,
// the flash guard's analysis and the copy to the server; what a person does
// (a key, a resize) may still show at the display's next refresh.
#pragma once

#include <cstdint>

namespace platform::present {

constexpr std::uint64_t kDrawingFrameUs = 1000000 / 30;

}  // namespace platform::present
