// How the screensaver's surfaces (the X screensaver, the Wayland wallpaper
// and saver) wait: only their frames show the time (no keys for the
// program, no sound), so they present at most kSaverFrameUs apart and a
// pacing wait sleeps at least kSaverLeastSleepUs (or to the next frame),
// so that the drawing catches up in one go instead of waking a thousand
// times a second. Both surfaces keep to the same numbers.
#pragma once

#include <cstdint>

namespace platform::present {

inline constexpr std::uint64_t kSaverFrameUs = 1000000 / 30;
// service() looks at the clock every this many calls.
inline constexpr unsigned kSaverServiceStride = 16;
// The longest sleep, so that a signal's quit is seen.
inline constexpr std::uint64_t kSaverMaxSleepUs = 100000;
inline constexpr std::uint64_t kSaverLeastSleepUs = 10000;
// Input before this is not the user's sign to end the saver.
inline constexpr std::uint64_t kSaverGraceUs = 1000000;

}  // namespace platform::present
