/*
 * Collects how long presents and key presses took and writes a summary to standard error. Averages
 * come from running totals over all presents, while medians need each single time, so those are
 * kept in lists that grow for the whole run. Printing changes none of the figures, but it asks SDL
 * for the driver and screensaver state, so it belongs before video is shut down.
 */
#include "platform/backends/sdl/stats.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

namespace platform::sdl {

void Stats::presented(std::uint64_t us, bool whole) {
    ++presents_;
    present_total_us_ += us;
    present_max_us_ = std::max(present_max_us_, us);
    (whole ? full_us_ : part_us_).push_back(static_cast<std::uint32_t>(us));
}

void Stats::print(std::uint64_t frame_us) const {
    using ull = unsigned long long;
    // Without presents the average is 0 instead of a division by zero.
    const auto avg = [](std::uint64_t total, std::uint64_t n) { return ull(n ? total / n : 0); };
    std::fprintf(stderr, "sdl: video %s, renderer %s%s%s%s%s, refresh %llu us\n",
                 SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?",
                 renderer_name.c_str(), vsync ? " with vsync" : "",
                 gl_name.empty() ? "" : " (GL: ", gl_name.c_str(), gl_name.empty() ? "" : ")",
                 ull(frame_us));
    std::fprintf(stderr, "sdl: window %d x %d, drawn at %d x %d pixels\n", window_w, window_h,
                 pixels_w, pixels_h);
    if (!no_probe.empty()) std::fprintf(stderr, "sdl: no OpenGL probe: %s\n", no_probe.c_str());
    std::fprintf(stderr, "sdl: %llu presents, avg %llu us, max %llu us\n", ull(presents_),
                 avg(present_total_us_, presents_), ull(present_max_us_));
    std::fprintf(stderr, "sdl: the desktop's screensaver %s\n",
                 SDL_IsScreenSaverEnabled() ? "allowed" : "held off");
    // The list comes by value, so sorting leaves the member in order of arrival. With 10 times the
    // median is the sixth smallest and the 90% figure the largest; n * 9 / 10 stays below n, so
    // even one entry is indexed within bounds.
    const auto percentiles = [](const char* what, std::vector<std::uint32_t> v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        std::fprintf(stderr, "sdl: %zu %s: median %u us, 90%% %u us\n", v.size(), what,
                     v[v.size() / 2], v[v.size() * 9 / 10]);
    };
    percentiles("whole frames", full_us_);
    percentiles("partial frames", part_us_);
    // The indexing and back() below need at least one entry.
    if (latencies_ms_.empty()) return;
    std::vector<std::uint32_t> l = latencies_ms_;
    std::sort(l.begin(), l.end());
    std::fprintf(stderr, "sdl: key to present over %zu keys: median %u ms, 90%% %u ms, max %u ms\n",
                 l.size(), l[l.size() / 2], l[l.size() * 9 / 10], l.back());
}

}  // namespace platform::sdl
