// The screensaver backend (XScreenSaver hack mode): draws into a window that
// another program owns, through Xlib.
//
// Supports:
// - the root window (--root), or any window by id (--window-id, or the
//   XSCREENSAVER_WINDOW the daemon sets, which also stands for the virtual
//   root under --root).
// - the 640 x 480 VGA scaled to fill the window with its aspect kept
//   (nearest neighbour, any factor), centred, the overscan (border) colour
//   around it; blanked display and text mode show black, and so does the
//   title screen, which the platform ends at once.
// - the window's size polled at every frame (a foreign window sends us no
//   events), a resize redrawn whole; otherwise only the rows that changed
//   are sent, at most 60 frames a second, with XPutImage (no GL: it fails on
//   the root window).
// - pacing as in the window: the drawing budget waits on this clock.
// - a window that goes away ends the run as a quit request does.
//
// Not supported: keys and sound (the daemon owns the keyboard, a screensaver
// is silent), visuals other than TrueColor or DirectColor, finding the
// virtual root through __SWM_VROOT.
#include "platform/backends/x11/screensaver.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/x11/lost_display.hpp"
#include "platform/core/steady_clock.hpp"

namespace platform {
namespace {

constexpr int kWidth = Framebuffer::width;
constexpr int kHeight = Framebuffer::height;
constexpr std::uint64_t kFrameUs = 1000000 / 60;
constexpr unsigned kServiceStride = 16;  // service() looks at the clock every this many calls
constexpr std::uint64_t kMaxSleepUs = 100000;

// Xlib reports errors through a global handler; requests name our window
// only, so any error means it is gone (or never was).
bool g_x_error = false;

int on_x_error(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}

// One colour channel of a TrueColor visual: where its bits sit.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(std::uint32_t v8) const {
        const unsigned long v = bits >= 8 ? (static_cast<unsigned long>(v8) << (bits - 8))
                                          : (static_cast<unsigned long>(v8) >> (8 - bits));
        return v << shift;
    }
};

class ScreensaverBackend final : public Backend {
  public:
    explicit ScreensaverBackend(const Options& options) : options_(options) {}

    ~ScreensaverBackend() override { close(); }

    int display_code() override { return open() ? 8 : 0; }

    std::string no_display_reason() override { return reason_; }

    bool begin_graphics(std::string& error) override {
        if (!open()) {
            error = reason_;
            return false;
        }
        graphics_ = true;
        next_present_us_ = 0;
        return true;
    }

    void end_graphics() override {
        graphics_ = false;
        next_present_us_ = 0;
    }

    std::uint64_t now_us() override { return clock_.us(); }

    void service() override {
        const Vga& vga = host().vga();
        if (++service_calls_ < kServiceStride) return;
        service_calls_ = 0;
        const std::uint64_t now = now_us();
        if (now >= next_present_us_) present(vga, now);
    }

    void wait_until(std::uint64_t deadline_us, bool) override {
        const Vga& vga = host().vga();
        for (;;) {
            if (host().quit_requested()) return;  // a quit ends any wait
            std::uint64_t now = now_us();
            if (now >= next_present_us_) {
                present(vga, now);
                now = now_us();
            }
            if (now >= deadline_us) return;
            const std::uint64_t until = std::min(deadline_us, std::max(next_present_us_, now));
            sleep_us(std::min(until - now, kMaxSleepUs));
        }
    }

    void idle() override {
        const Vga& vga = host().vga();
        std::uint64_t now = now_us();
        if (now >= next_present_us_) {
            present(vga, now);
            now = now_us();
        }
        sleep_us(std::min(next_present_us_ > now ? next_present_us_ - now : kFrameUs, kMaxSleepUs));
    }

    void speaker(unsigned) override {}

    void shutdown(int) override {
        const Vga& vga = host().vga();
        if (dpy_ && !gone_) present(vga, now_us());
        close();
    }

  private:
    static void sleep_us(std::uint64_t us) {
        if (us) std::this_thread::sleep_for(std::chrono::microseconds(us));
    }

    bool open() {
        if (dpy_) return true;
        if (tried_) return false;
        tried_ = true;
        XSetErrorHandler(on_x_error);
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) {
            const char* d = std::getenv("DISPLAY");
            reason_ = std::string("cannot open the X display ") + (d && *d ? d : "(DISPLAY unset)");
            return false;
        }
        x11::end_run_when_display_lost(DisplayString(dpy_));
        window_ =
            options_.window_id ? static_cast<Window>(options_.window_id) : DefaultRootWindow(dpy_);
        XWindowAttributes attr{};
        g_x_error = false;
        const Status ok = XGetWindowAttributes(dpy_, window_, &attr);
        XSync(dpy_, False);
        if (!ok || g_x_error) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
            reason_ = std::string("there is no X window ") + id;
            return fail();
        }
        visual_ = attr.visual;
        depth_ = attr.depth;
        if (!visual_ || (visual_->c_class != TrueColor && visual_->c_class != DirectColor)) {
            reason_ = "the window's visual is not TrueColor";
            return fail();
        }
        red_ = Channel(visual_->red_mask);
        green_ = Channel(visual_->green_mask);
        blue_ = Channel(visual_->blue_mask);
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        width_ = attr.width;
        height_ = attr.height;
        return true;
    }

    bool fail() {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return false;
    }

    void close() {
        if (!dpy_) return;
        drop_image();
        if (gc_) XFreeGC(dpy_, gc_);
        gc_ = nullptr;
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }

    void drop_image() {
        if (!image_) return;
        image_->data = nullptr;  // the pixels belong to pixels_
        XDestroyImage(image_);
        image_ = nullptr;
    }

    bool make_image(int w, int h) {
        drop_image();
        image_ = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (!image_) return false;
        pixels_.assign(static_cast<std::size_t>(image_->bytes_per_line) * h, 0);
        image_->data = pixels_.data();
        return true;
    }

    unsigned long pixel(std::uint32_t rgb) const {
        return red_.place((rgb >> 16) & 0xFF) | green_.place((rgb >> 8) & 0xFF) |
               blue_.place(rgb & 0xFF);
    }

    void put(int x, int y, unsigned long p) {
        if (image_->bits_per_pixel == 32)
            reinterpret_cast<std::uint32_t*>(image_->data + y * image_->bytes_per_line)[x] =
                static_cast<std::uint32_t>(p);
        else
            XPutPixel(image_, x, y, p);
    }

    void present(const Vga& vga, std::uint64_t now) {
        next_present_us_ = now + kFrameUs;
        if (!dpy_ || gone_) return;

        XWindowAttributes attr{};
        g_x_error = false;
        if (!XGetWindowAttributes(dpy_, window_, &attr) || g_x_error) {
            gone_ = true;
            host().post_quit();
            return;
        }
        const int w = std::max(1, attr.width);
        const int h = std::max(1, attr.height);
        bool full = !image_ || w != width_ || h != height_;
        if (full) {
            width_ = w;
            height_ = h;
            if (!make_image(w, h)) return;
            layout();
        }

        // The title screen, gone at once, is never shown.
        const bool showing = graphics_ && vga.display_on && vga.mode == VideoMode::Graphics &&
                             host().phase() != Phase::TitleScreen;
        std::array<unsigned long, 16> lut{};
        unsigned long border = pixel(0);
        if (showing) {
            const std::array<std::uint32_t, 16> rgb = palette_rgb(vga);
            for (int i = 0; i < 16; ++i) lut[i] = pixel(rgb[i]);
            border = pixel(ega_to_rgb(vga.border & 63));
        } else {
            lut.fill(pixel(0));
        }
        if (lut != lut_ || border != border_ || showing != showing_) full = true;
        lut_ = lut;
        border_ = border;
        showing_ = showing;

        // The source rows that changed since the last frame.
        int lo = 0, hi = kHeight - 1;
        if (!full) {
            lo = kHeight;
            hi = -1;
            if (showing) {
                for (int y = 0; y < kHeight; ++y)
                    if (std::memcmp(vga.screen.row(y), shown_.row(y), kWidth) != 0) {
                        lo = std::min(lo, y);
                        hi = y;
                    }
            }
            if (hi < 0) return;
        }
        shown_ = vga.screen;

        int top = h, bottom = -1;
        for (int y = 0; y < h; ++y) {
            const int sy = y >= oy_ && y < oy_ + dh_ ? (y - oy_) * kHeight / dh_ : -1;
            if (!full && (sy < lo || sy > hi)) continue;
            top = std::min(top, y);
            bottom = y;
            if (sy < 0) {
                for (int x = 0; x < w; ++x) put(x, y, border);
                continue;
            }
            const std::uint8_t* src = shown_.row(sy);
            for (int x = 0; x < ox_; ++x) put(x, y, border);
            for (int x = 0; x < dw_; ++x) put(ox_ + x, y, lut[src[xmap_[x]] & 15]);
            for (int x = ox_ + dw_; x < w; ++x) put(x, y, border);
        }
        if (bottom < 0) return;
        XPutImage(dpy_, window_, gc_, image_, 0, top, 0, top, static_cast<unsigned>(w),
                  static_cast<unsigned>(bottom - top + 1));
        XFlush(dpy_);
    }

    // The picture's place in the window: as large as fits, aspect kept.
    void layout() {
        if (width_ * kHeight <= height_ * kWidth) {
            dw_ = width_;
            dh_ = std::max(1, width_ * kHeight / kWidth);
        } else {
            dh_ = height_;
            dw_ = std::max(1, height_ * kWidth / kHeight);
        }
        ox_ = (width_ - dw_) / 2;
        oy_ = (height_ - dh_) / 2;
        xmap_.resize(static_cast<std::size_t>(dw_));
        for (int x = 0; x < dw_; ++x) xmap_[x] = x * kWidth / dw_;
    }

    Options options_;
    SteadyClock clock_;
    std::string reason_;
    bool tried_ = false;
    bool graphics_ = false;
    bool gone_ = false;

    Display* dpy_ = nullptr;
    Window window_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    Channel red_{0}, green_{0}, blue_{0};
    XImage* image_ = nullptr;
    std::vector<char> pixels_;

    int width_ = 0, height_ = 0;
    int ox_ = 0, oy_ = 0, dw_ = 1, dh_ = 1;
    std::vector<int> xmap_;

    // What the window shows now.
    Framebuffer shown_;
    std::array<unsigned long, 16> lut_{};
    unsigned long border_ = 0;
    bool showing_ = false;

    std::uint64_t next_present_us_ = 0;
    unsigned service_calls_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_screensaver_backend(const Options& options) {
    return std::make_unique<ScreensaverBackend>(options);
}

}  // namespace platform
