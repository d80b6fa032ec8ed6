// Text over a screensaver's picture, in the VGA font: the run's start-up
// notice (the settings file's lines left out) at the top left for its first
// seconds, and with --fps the frames sent a second and the process's CPU
// load at the bottom left, as the stock XScreenSaver modes show them. Each
// box is drawn again whenever the picture under it may have changed; one
// for each output drawn (the X screensaver's window, a Wayland surface).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/presenter.hpp"

namespace platform::present {

class SaverText {
  public:
    // The notice's lines, '\n'-separated (empty: none), shown until
    // until_us; fps: the frame rate's box.
    void start(const std::string& notice, std::uint64_t until_us, bool fps);
    // The notice's time is up at now: true once, when the picture under it
    // must be drawn again (Presenter::redraw).
    bool notice_ended(std::uint64_t now);
    // After a frame into `out` (changed: it rewrote something): the boxes
    // over it, their rectangles added to `sends`.
    void draw(const Target& out, bool changed, std::uint64_t now, std::vector<Rect>& sends);

  private:
    void draw_corner(const Target& out, int scale, std::vector<Rect>& sends);

    std::vector<std::string> notice_;
    std::uint64_t notice_until_ = 0;
    bool fps_ = false;
    std::vector<std::string> fps_lines_{"FPS:   ...", "CPU:   ..."};
    std::vector<std::uint32_t> corner_;
    bool fps_started_ = false;
    std::uint64_t fps_since_us_ = 0, fps_cpu_us_ = 0;
    int fps_frames_ = 0;
};

}  // namespace platform::present
