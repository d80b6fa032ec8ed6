/*
 * Turns what is known of a surface into a buffer size by the first of three rules whose inputs are
 * present.
 */
#include "platform/backends/wayland/buffer_size.hpp"

#include <algorithm>
#include <cmath>

namespace platform::wayland {

BufferSize buffer_size(const SurfaceScale& s) {
    const int w = std::max(1, s.w), h = std::max(1, s.h);
    if (s.viewporter && s.preferred_120) {
        const auto at = [&](int n) {
            // Halves round away from zero: 1707 at 180 gives 2560.5, so 2561.
            return std::max(1, static_cast<int>(std::lround(n * (s.preferred_120 / 120.0))));
        };
        return {at(w), at(h), 1, "fractional scale"};
    }
    // The mode ignores rotation but the logical size includes it: 2560x1440 turned counts as
    // 1440x2560.
    const int physical_w = s.turned ? s.mode_h : s.mode_w;
    const int physical_h = s.turned ? s.mode_w : s.mode_h;
    if (s.viewporter && s.logical_w > 0 && s.logical_h > 0 && physical_w > 0 && physical_h > 0) {
        // A surface as large as the output gets its pixels exactly.
        const auto at = [](int n, int physical, int logical) {
            if (n == logical) return physical;
            // Multiplying as double keeps n * physical from overflowing int.
            return std::max(
                1, static_cast<int>(std::lround(static_cast<double>(n) * physical / logical)));
        };
        return {at(w, physical_w, s.logical_w), at(h, physical_h, s.logical_h), 1,
                "output mode over xdg-output's logical size"};
    }
    const int scale = std::max(1, s.scale);
    // The protocol requires buffer sides divisible by the buffer scale.
    return {w * scale, h * scale, scale, "whole buffer scale"};
}

}  // namespace platform::wayland
