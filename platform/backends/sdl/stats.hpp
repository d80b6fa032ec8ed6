// BELVO_SDL_STATS=1: the window's frame and latency figures, and whether
// the desktop's screensaver is held off, on standard error at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::sdl {

struct Stats {
    std::string renderer_name;
    std::string gl_name;  // the GL renderer, where the renderer is OpenGL
    bool vsync = false;
    std::string no_probe;  // why the renderer was chosen without trying OpenGL
    // The window's size as SDL has it, and the pixels frames were composed
    // for (more on a high-DPI output).
    int window_w = 0, window_h = 0, pixels_w = 0, pixels_h = 0;

    // A present that took us, rewriting the whole output or a part of it.
    void presented(std::uint64_t us, bool whole);
    // From a key press to the present that followed it.
    void key_latency(std::uint32_t ms) { latencies_ms_.push_back(ms); }
    void print(std::uint64_t frame_us) const;

  private:
    std::vector<std::uint32_t> full_us_, part_us_;
    std::uint64_t presents_ = 0, present_total_us_ = 0, present_max_us_ = 0;
    std::vector<std::uint32_t> latencies_ms_;
};

}  // namespace platform::sdl
