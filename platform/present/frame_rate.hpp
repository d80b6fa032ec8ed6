// How often a surface presents while the program draws. Nobody follows
// the drawing at more than this, and each present costs its comparison,
// the flash guard's analysis and the copy to the server; what a person does
// (a key, a resize) may still show at the display's next refresh. The
// screensaver's surfaces present at the same rate.
#pragma once

#include <cstdint>

#include "platform/present/saver_pacing.hpp"

namespace platform::present {

inline constexpr std::uint64_t kDrawingFrameUs = kSaverFrameUs;

}  // namespace platform::present
