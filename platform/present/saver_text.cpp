/*
 * Lays text boxes over a frame already converted into the output and adds each box's rectangle to
 * the list the caller sends on. A start call splits the notice into lines; each later draw paints
 * them over a changed frame, then counts frames and CPU time for the rate box. The end of the
 * notice only drops its lines, so the caller must redraw the picture beneath.
 */
#include "platform/present/saver_text.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/present/overlay.hpp"

namespace platform::present {
namespace {

// Lines cut to what an output w pixels wide holds at this scale.
std::vector<std::string> fitted(std::vector<std::string> lines, int w, int scale) {
    // An output 640 wide at scale 1 has room for (640 - 12) / 8 = 78 characters.
    const int room = (w - 12 * scale) / (8 * scale);  // the box's padding, 8-pixel glyphs
    for (std::string& l : lines)
        if (static_cast<int>(l.size()) > room) l.resize(room > 0 ? room : 0);
    return lines;
}

std::uint64_t cpu_us() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    const auto us = [](const timeval& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1000000 +
               static_cast<std::uint64_t>(t.tv_usec);
    };
    return us(u.ru_utime) + us(u.ru_stime);
}

}  // namespace

void SaverText::start(const std::string& notice, std::uint64_t until_us, bool fps) {
    notice_.clear();
    // With no further newline, b becomes the size and a passes it, ending the loop; a trailing
    // newline yields a last empty line.
    for (std::size_t a = 0, b; !notice.empty() && a <= notice.size(); a = b + 1) {
        b = std::min(notice.find('\n', a), notice.size());
        notice_.push_back(notice.substr(a, b - a));
    }
    notice_until_ = until_us;
    fps_ = fps;
}

bool SaverText::notice_ended(std::uint64_t now) {
    if (notice_.empty() || now < notice_until_) return false;
    // Emptying the lines makes later calls return false.
    notice_.clear();
    return true;
}

void SaverText::draw(const Target& out, bool changed, std::uint64_t now, std::vector<Rect>& sends) {
    const int scale = text_scale(out.w, out.h);
    if (!notice_.empty() && changed) {
        const Rect box = draw_text_box(out, fitted(notice_, out.w, scale), scale);
        if (!box.empty()) sends.push_back(box);
    }
    if (!fps_) return;
    if (changed) ++fps_frames_;
    const std::uint64_t cpu = cpu_us();
    if (!fps_started_) {
        fps_started_ = true;
        fps_since_us_ = now;
        fps_cpu_us_ = cpu;
    } else if (now - fps_since_us_ >= 1000000) {
        // Divides by the time really elapsed: 45 changed frames in 1.5 s give 30.0, and 0.3 s of
        // CPU time gives 20.0%.
        const double wall = static_cast<double>(now - fps_since_us_);
        char rate[32], load[32];
        std::snprintf(rate, sizeof rate, "FPS: %5.1f", fps_frames_ * 1e6 / wall);
        std::snprintf(load, sizeof load, "CPU: %5.1f%%",
                      static_cast<double>(cpu - fps_cpu_us_) * 100.0 / wall);
        fps_lines_ = {rate, load};
        fps_since_us_ = now;
        fps_cpu_us_ = cpu;
        fps_frames_ = 0;
    } else if (!changed) {
        // Same figures over an untouched picture: the box already there still stands.
        return;
    }
    draw_corner(out, scale, sends);
}

// A text box of a few short lines in the bottom left corner: drawn into a
// scratch output, then copied into place.
void SaverText::draw_corner(const Target& out, int scale, std::vector<Rect>& sends) {
    const int w = std::min(out.w, 128 * scale), h = std::min(out.h, 32 * scale);
    corner_.assign(static_cast<std::size_t>(w) * h, 0);
    const Target scratch{corner_.data(), w * 4, w, h, out.format};
    const Rect box = draw_text_box(scratch, fitted(fps_lines_, w, scale), scale);
    if (box.empty()) return;
    // The box's height is known only once drawn, hence the scratch; 28 rows in an output of 480
    // start at row 452.
    const int top = out.h - box.h;
    for (int y = 0; y < box.h; ++y)
        std::memcpy(
            static_cast<char*>(out.pixels) + static_cast<std::ptrdiff_t>(top + y) * out.pitch,
            corner_.data() + static_cast<std::size_t>(y) * w, static_cast<std::size_t>(box.w) * 4);
    sends.push_back({0, top, box.w, box.h});
}

}  // namespace platform::present
