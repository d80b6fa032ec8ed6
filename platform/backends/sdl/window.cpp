// The SDL2 window backend.
//
// Supports:
// - one window titled "Belvo": the 640 x 480 VGA at the largest whole-number
//   scale that fits the desktop (or --scale N), nearest-neighbour, centred
//   with the overscan (border) colour around it when the window is larger;
//   below 640 x 480 it shrinks with the aspect kept. Blanked display and
//   text mode show black. Alt+Enter toggles desktop fullscreen (--fullscreen
//   starts so) and never reaches the program.
// - renderer choice: an accelerated renderer with vsync, unless it turns out
//   to be OpenGL on a software rasteriser (llvmpipe, softpipe, swrast: Xvfb,
//   virtual machines), which costs several times more per frame and starts
//   a pool of threads; then the picture is converted and scaled in one pass
//   straight into the window's framebuffer (XShm on X11), only the rows that
//   changed, paced to the display's refresh rate. Without such a framebuffer
//   (Wayland) the GL renderer is used after all. BELVO_RENDERER=software or
//   accelerated overrides the choice.
// - frames presented only from the program's own calls (one thread), at most
//   once per refresh and only when the VGA or the window changed.
// - keys as DOS keystrokes: printable characters from text input (layout and
//   Shift applied), the rest from key presses: ESC, Enter, Backspace, Tab,
//   Ctrl+letter, and function, cursor and editing keys as 0 + scan code
//   (with Shift, Ctrl and Alt variants of F1..F12, Shift+Tab, and left Alt
//   with a letter or digit). Key repeat repeats.
// - closing the window requests the quit (post_quit), as SIGINT and SIGTERM do.
// - the speaker as a square wave through SDL audio, ramped on and off so it
//   does not click; no audio device or --mute: silent.
// - BELVO_SDL_STATS=1 prints frame and latency figures at exit.
//
// Not supported: keypad 5 and Ctrl or Alt with other keys as extended keys,
// code-page 437 characters beyond Latin-1, several windows or displays.
#include "platform/backends/sdl/window.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/keyboard.hpp"
#include "platform/backends/sdl/speaker.hpp"
#include "platform/backends/x11/lost_display.hpp"
#include "platform/core/steady_clock.hpp"

namespace platform {
namespace {

using pc::text_bytes;
using sdl::key_press_bytes;
using sdl::Speaker;

constexpr int kWidth = Framebuffer::width;
constexpr int kHeight = Framebuffer::height;
constexpr std::uint64_t kPumpIntervalUs = 1000;  // service() polls events at most this often
constexpr std::uint64_t kUnchangedRecheckUs = 2000;
constexpr unsigned kServiceStride = 16;     // service() looks at the clock every this many calls
constexpr std::uint32_t kMaxSleepMs = 100;  // quit flags set by signal handlers are seen this soon

// Where the picture goes in an output of w x h pixels.
SDL_Rect letterbox(int w, int h) {
    int dw, dh;
    const int scale = std::min(w / kWidth, h / kHeight);
    if (scale >= 1) {
        dw = kWidth * scale;
        dh = kHeight * scale;
    } else if (w * kHeight <= h * kWidth) {
        dw = std::max(1, w);
        dh = std::max(1, w * kHeight / kWidth);
    } else {
        dh = std::max(1, h);
        dw = std::max(1, h * kWidth / kHeight);
    }
    return SDL_Rect{(w - dw) / 2, (h - dh) / 2, dw, dh};
}

bool software_gl(const char* renderer) {
    if (!renderer) return false;
    static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                            "SWR"};
    for (const char* s : kSoftware)
        if (std::strstr(renderer, s)) return true;
    return false;
}

// The GL renderer string of the current context, or null.
const char* gl_renderer_string() {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return nullptr;
    return reinterpret_cast<const char*>(get(kGlRenderer));
}

void SDLCALL quiet_log(void*, int, SDL_LogPriority, const char*) {}

// Standard error sent to /dev/null for as long as it lives.
class QuietStderr {
  public:
    explicit QuietStderr(bool on) {
        if (!on) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
        }
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

class SdlBackend final : public Backend {
  public:
    explicit SdlBackend(const Options& options) : options_(options) {
        const char* r = std::getenv("BELVO_RENDERER");
        if (r && std::strcmp(r, "software") == 0) renderer_choice_ = Choice::Software;
        if (r && std::strcmp(r, "accelerated") == 0) renderer_choice_ = Choice::Accelerated;
        const char* s = std::getenv("BELVO_SDL_STATS");
        stats_on_ = s && *s && std::strcmp(s, "0") != 0;
        const char* d = std::getenv("BELVO_DEBUG");
        debug_ = d && *d && std::strcmp(d, "0") != 0;
        if (!debug_) SDL_LogSetOutputFunction(quiet_log, nullptr);
    }

    ~SdlBackend() override { close_all(); }

    int display_code() override {
        if (!init_video()) return 0;
        const int n = SDL_GetNumVideoDisplays();
        if (n <= 0) {
            reason_ = std::string("no video display: ") + SDL_GetError();
            return 0;
        }
        return 8;
    }

    std::string no_display_reason() override { return reason_; }

    bool begin_graphics(std::string& error) override {
        if (!init_video() || !open_window()) {
            error = reason_;
            return false;
        }
        if (!options_.mute) speaker_.open();
        graphics_ = true;
        full_redraw_ = true;
        next_present_us_ = next_check_us_ = 0;
        return true;
    }

    void end_graphics() override {
        graphics_ = false;
        // Nobody services the window while the shell runs: show the text
        // screen's black now.
        show_black();
        full_redraw_ = true;
    }

    std::uint64_t now_us() override { return clock_.us(); }

    void service() override {
        const Vga& vga = host().vga();
        // Drawing flat out, the program polls millions of times a second:
        // even the clock is too dear to read on every call.
        if (++service_calls_ < kServiceStride) return;
        service_calls_ = 0;
        const std::uint64_t now = now_us();
        if (now - last_pump_us_ >= kPumpIntervalUs) {
            last_pump_us_ = now;
            pump();
        }
        if (now >= next_check_us_) present_if_changed(vga, now);
        speaker_.settle();
    }

    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        const Vga& vga = host().vga();
        const std::uint64_t posted = keys_posted_;
        bool checked = false;  // the VGA cannot change while we wait: compare it once
        for (;;) {
            pump();
            // A quit ends any wait: whatever was waited for is not needed.
            if (host().quit_requested() || (wake_on_key && keys_posted_ != posted)) return;
            std::uint64_t now = now_us();
            if (!checked || full_redraw_) {
                if (now >= next_present_us_) {
                    present_if_changed(vga, now);
                    checked = true;
                    now = now_us();
                }
            }
            speaker_.settle();
            if (now >= deadline_us) return;
            std::uint64_t until = deadline_us;
            if ((!checked || full_redraw_) && next_present_us_ < until)
                until = std::max(next_present_us_, now);
            sleep_for_event(until - now);
        }
    }

    void idle() override {
        const Vga& vga = host().vga();
        pump();
        std::uint64_t now = now_us();
        if (now >= next_present_us_) {
            // Shown now: nothing can change until the program runs again.
            present_if_changed(vga, now);
            speaker_.settle();
            sleep_for_event(frame_us_);
            pump();
            if (full_redraw_) present_if_changed(vga, now_us());
        } else {
            sleep_for_event(next_present_us_ - now);
            pump();
            now = now_us();
            if (now >= next_present_us_) present_if_changed(vga, now);
        }
    }

    void speaker(unsigned hz) override {
        // Tones belong to the machine with the window: none without a display.
        if (hz && !speaker_.tried() && video_ok_ && !options_.mute) speaker_.open();
        speaker_.tone(hz);
    }

    void shutdown(int status) override {
        const Vga& vga = host().vga();
        (void)status;
        if (shut_down_) return;
        shut_down_ = true;
        present_if_changed(vga, now_us());
        if (stats_on_) print_stats();
        close_all();
    }

  private:
    enum class Choice { Auto, Software, Accelerated };

    bool init_video() {
        if (video_tried_) return video_ok_;
        video_tried_ = true;
        SDL_SetHint(SDL_HINT_APP_NAME, "Belvo");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        bool started;
        {
            // The libraries under SDL talk to standard error on their own
            // (Wayland's "XDG_RUNTIME_DIR is invalid"); the reason a window
            // could not open is said once, by us.
            const QuietStderr quiet(!debug_);
            started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (!started) {
            reason_ = std::string("cannot start video: ") + SDL_GetError();
            return false;
        }
        // Without X11 or Wayland SDL falls back to drivers that show nothing;
        // that is no display unless asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (!asked || !*asked) &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
             std::strcmp(driver, "evdev") == 0)) {
            reason_ = std::string(
                          "neither DISPLAY nor WAYLAND_DISPLAY names a window system; "
                          "SDL found only its ") +
                      driver + " driver";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        video_ok_ = true;
        if (driver && std::strcmp(driver, "x11") == 0)
            x11::end_run_when_display_lost(std::getenv("DISPLAY"));
        return true;
    }

    // The refresh period of the display showing the window (60 Hz when the
    // display does not say).
    void measure_refresh() {
        const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
        SDL_DisplayMode mode;
        frame_us_ = 1000000 / 60;
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0 &&
            mode.refresh_rate > 0)
            frame_us_ = 1000000 / static_cast<std::uint64_t>(mode.refresh_rate);
    }

    // The largest whole scale whose window fits the desktop, or --scale N
    // when that fits too.
    int window_scale() const {
        SDL_Rect usable;
        const int fits = SDL_GetDisplayUsableBounds(0, &usable) == 0
                             ? std::max(1, std::min(usable.w / kWidth, usable.h / kHeight))
                             : 0;
        if (options_.scale <= 0) return fits ? fits : 1;
        if (fits && options_.scale > fits) {
            std::fprintf(stderr, "belvo: --scale %d does not fit the %d x %d desktop; using %d\n",
                         options_.scale, usable.w, usable.h, fits);
            return fits;
        }
        return options_.scale;
    }

    SDL_Window* create_window(Uint32 extra) {
        const int scale = window_scale();
        Uint32 flags = SDL_WINDOW_RESIZABLE | extra;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Window* w = SDL_CreateWindow("Belvo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         kWidth * scale, kHeight * scale, flags);
        if (!w) reason_ = std::string("cannot open the window: ") + SDL_GetError();
        return w;
    }

    bool open_window() {
        if (window_) return true;
        if (renderer_choice_ != Choice::Software)
            open_accelerated(renderer_choice_ == Choice::Auto);
        if (!window_) open_surface();
        // Wayland has no framebuffer of its own: a software rasteriser is
        // still better than no picture.
        if (!window_ && renderer_choice_ == Choice::Auto) open_accelerated(false);
        if (!window_) return false;
        SDL_SetWindowMinimumSize(window_, kWidth / 4, kHeight / 4);
        SDL_ShowWindow(window_);
        measure_refresh();
        SDL_StartTextInput();
        fullscreen_ = options_.fullscreen;
        full_redraw_ = true;
        return true;
    }

    // SDL's own framebuffer on the window (XShm on X11), without a GL
    // texture behind it.
    void open_surface() {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window_ = create_window(SDL_WINDOW_HIDDEN);
        if (!window_) return;
        if (SDL_GetWindowSurface(window_)) {
            renderer_name_ = "window surface";
            return;
        }
        reason_ = std::string("cannot draw into the window: ") + SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }

    // An accelerated renderer, unless it is OpenGL on a software rasteriser
    // and reject_software: then no window is left open.
    void open_accelerated(bool reject_software) {
        window_ = create_window(SDL_WINDOW_HIDDEN);
        if (!window_) return;
        // A software rasteriser found by the probe is dropped again: keep it
        // from starting its pool of render threads meanwhile.
        const bool limit = reject_software && !std::getenv("LP_NUM_THREADS");
        if (limit) setenv("LP_NUM_THREADS", "0", 1);
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (limit) unsetenv("LP_NUM_THREADS");
        if (renderer_) {
            SDL_RendererInfo info;
            bool keep = SDL_GetRendererInfo(renderer_, &info) == 0;
            if (keep && reject_software) keep = !software_rasteriser(info);
            if (keep) {
                texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
                keep = texture_ != nullptr;
            }
            if (keep) {
                renderer_name_ = info.name ? info.name : "?";
                vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
                return;
            }
        } else {
            reason_ = std::string("no accelerated renderer: ") + SDL_GetError();
        }
        close_window();
    }

    bool software_rasteriser(const SDL_RendererInfo& info) {
        if (info.name && std::strcmp(info.name, "software") == 0) return true;
        if (info.name && std::strncmp(info.name, "opengl", 6) == 0) {
            const char* gl = gl_renderer_string();
            if (gl) gl_name_ = gl;
            return software_gl(gl);
        }
        return false;
    }

    void sleep_for_event(std::uint64_t us) {
        if (us == 0) return;
        if (us < 1000 || !video_ok_) {
            if (!video_ok_) us = std::min<std::uint64_t>(us, kMaxSleepMs * 1000);
            std::this_thread::sleep_for(std::chrono::microseconds(us));
            return;
        }
        const std::uint64_t ms = std::min<std::uint64_t>(us / 1000, kMaxSleepMs);
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) handle(e);
    }

    void pump() {
        if (!video_ok_) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
    }

    void key(std::uint8_t code, Uint32 timestamp) {
        host().post_key(code);
        ++keys_posted_;
        if (!pending_key_ms_) pending_key_ms_ = timestamp ? timestamp : SDL_GetTicks();
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                host().post_quit();
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        full_redraw_ = true;
                        break;
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        measure_refresh();
                        full_redraw_ = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                full_redraw_ = true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keysym& k = e.key.keysym;
                if ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)) {
                    if (!e.key.repeat) toggle_fullscreen();
                    break;
                }
                // The text input event that follows a key delivered here
                // (Alt+letter, say) must not deliver it again.
                const pc::Bytes b = key_press_bytes(k);
                for (int i = 0; i < b.count; ++i) key(b.byte[i], e.key.timestamp);
                text_after_key_ = b.count > 0;
                break;
            }
            case SDL_TEXTINPUT:
                if (!text_after_key_) {
                    typed_.clear();
                    text_bytes(e.text.text, typed_);
                    for (const std::uint8_t c : typed_) key(c, e.text.timestamp);
                }
                text_after_key_ = false;
                break;
            default:
                break;
        }
    }

    void toggle_fullscreen() {
        if (!window_) return;
        const bool on = !fullscreen_;
        if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
            fullscreen_ = on;
        full_redraw_ = true;
    }

    // Rows [y0, y1) of the picture differ from what is on screen; full:
    // everything must be drawn again.
    struct Damage {
        bool full = false;
        int y0 = kHeight, y1 = 0;
        bool any() const { return full || y0 < y1; }
    };

    // Compares `vga` with what was shown last and takes over what differs.
    Damage take_damage(const Vga& vga) {
        Damage d;
        d.full = full_redraw_;
        const auto lut = palette_rgb(vga);
        if (vga.mode != shown_mode_ || vga.display_on != shown_on_ || vga.border != shown_border_ ||
            graphics_ != shown_graphics_ || lut != shown_lut_) {
            d.full = true;
            shown_mode_ = vga.mode;
            shown_on_ = vga.display_on;
            shown_border_ = vga.border;
            shown_graphics_ = graphics_;
            shown_lut_ = lut;
        }
        if (!showing_picture(vga)) return d;
        for (int y = 0; y < kHeight; ++y) {
            if (d.full || std::memcmp(vga.screen.row(y), shown_.row(y), kWidth) != 0) {
                std::memcpy(shown_.row(y), vga.screen.row(y), kWidth);
                d.y0 = std::min(d.y0, y);
                d.y1 = y + 1;
            }
        }
        return d;
    }

    bool showing_picture(const Vga& vga) const {
        return graphics_ && vga.mode == VideoMode::Graphics && vga.display_on;
    }

    void present_if_changed(const Vga& vga, std::uint64_t now) {
        if (!window_) {
            next_present_us_ = next_check_us_ = now + frame_us_;
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        Damage d = take_damage(vga);
        if (!d.any()) {
            next_check_us_ = now + kUnchangedRecheckUs;
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        const bool picture = showing_picture(vga);
        if (d.full && picture) {
            d.y0 = 0;
            d.y1 = kHeight;
        }
        const std::uint32_t back = picture ? ega_to_rgb(vga.border & 63) : 0;
        const bool ok =
            renderer_ ? draw_renderer(d, picture, back) : draw_surface(d, picture, back);
        full_redraw_ = !ok;
        const std::uint64_t end = now_us();
        // One present per refresh. A present that waited for the refresh
        // (vsync without a queue) puts the next one shortly before the
        // following refresh, so it blocks only briefly; and the program keeps
        // at least 3/4 of each frame's time for drawing.
        next_present_us_ = std::max(now + frame_us_, end + frame_us_ * 3 / 4);
        next_check_us_ = next_present_us_;
        if (stats_on_) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count();
            ++presents_;
            present_total_us_ += static_cast<std::uint64_t>(us);
            compare_total_us_ += static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
            present_max_us_ = std::max<std::uint64_t>(present_max_us_, us);
            (d.full ? full_us_ : part_us_).push_back(static_cast<std::uint32_t>(us));
        }
        if (pending_key_ms_) {
            if (stats_on_) latencies_ms_.push_back(SDL_GetTicks() - pending_key_ms_);
            pending_key_ms_ = 0;
        }
    }

    bool draw_renderer(const Damage& d, bool picture, std::uint32_t back) {
        if (picture && d.y0 < d.y1) {
            const SDL_Rect rows{0, d.y0, kWidth, d.y1 - d.y0};
            void* raw;
            int pitch;
            if (SDL_LockTexture(texture_, &rows, &raw, &pitch) != 0) return false;
            const std::uint32_t* lut = shown_lut_.data();
            for (int y = d.y0; y < d.y1; ++y) {
                const std::uint8_t* src = shown_.row(y);
                auto* dst =
                    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(raw) +
                                                     static_cast<std::ptrdiff_t>(y - d.y0) * pitch);
                for (int x = 0; x < kWidth; ++x) dst[x] = 0xFF000000u | lut[src[x] & 15];
            }
            SDL_UnlockTexture(texture_);
        }
        SDL_SetRenderDrawColor(renderer_, (back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF,
                               255);
        SDL_RenderClear(renderer_);
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        if (picture && w > 0 && h > 0) {
            const SDL_Rect dst = letterbox(w, h);
            SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        }
        SDL_RenderPresent(renderer_);
        return true;
    }

    // Straight into the window's framebuffer: one pass converts and scales.
    bool draw_surface(const Damage& d, bool picture, std::uint32_t back) {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s) return false;
        if (s->w < 1 || s->h < 1) return true;  // minimised: nothing to draw on
        // A new framebuffer (the window was resized) holds nothing yet.
        Damage all = d;
        if (s != surface_ || s->w != surface_w_ || s->h != surface_h_) {
            surface_ = s;
            surface_w_ = s->w;
            surface_h_ = s->h;
            all.full = true;
            all.y0 = 0;
            all.y1 = kHeight;
        }
        const SDL_PixelFormat* f = s->format;
        const auto map = [f](std::uint32_t rgb) {
            return SDL_MapRGB(f, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        };
        const SDL_Rect dst = letterbox(s->w, s->h);
        SDL_Rect update{0, 0, s->w, s->h};
        if (!picture) {
            SDL_FillRect(s, nullptr, map(back));
        } else if (all.full) {
            // The border around the picture; the picture covers the rest.
            const Uint32 c = map(back);
            const SDL_Rect around[4] = {{0, 0, s->w, dst.y},
                                        {0, dst.y + dst.h, s->w, s->h - dst.y - dst.h},
                                        {0, dst.y, dst.x, dst.h},
                                        {dst.x + dst.w, dst.y, s->w - dst.x - dst.w, dst.h}};
            for (const SDL_Rect& r : around)
                if (r.w > 0 && r.h > 0) SDL_FillRect(s, &r, c);
        }
        if (picture && f->BytesPerPixel == 4) {
            std::array<Uint32, 16> lut;
            for (int i = 0; i < 16; ++i) lut[i] = map(shown_lut_[i]);
            const int dy0 = (all.y0 * dst.h + kHeight - 1) / kHeight;
            const int dy1 = (all.y1 * dst.h + kHeight - 1) / kHeight;
            scale_rows(s, dst, lut, all.y0, all.y1, dy0, dy1);
            if (!all.full) update = SDL_Rect{dst.x, dst.y + dy0, dst.w, dy1 - dy0};
        } else if (picture) {
            if (!blit_generic(s, dst)) return false;
        }
        return SDL_UpdateWindowSurfaceRects(window_, &update, 1) == 0;
    }

    // Picture rows [y0, y1) into the destination rows [dy0, dy1) of dst.
    void scale_rows(SDL_Surface* s, const SDL_Rect& dst, const std::array<Uint32, 16>& lut, int y0,
                    int y1, int dy0, int dy1) {
        auto* base = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(dst.x) * 4;
        const auto out_row = [&](int dy) {
            return reinterpret_cast<Uint32*>(base +
                                             static_cast<std::ptrdiff_t>(dst.y + dy) * s->pitch);
        };
        const int k = dst.w / kWidth;
        if (k >= 1 && dst.w == kWidth * k && dst.h == kHeight * k) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* src = shown_.row(y);
                Uint32* out = out_row(y * k);
                if (k == 1) {
                    for (int x = 0; x < kWidth; ++x) out[x] = lut[src[x] & 15];
                } else {
                    for (int x = 0; x < kWidth; ++x) {
                        const Uint32 c = lut[src[x] & 15];
                        for (int j = 0; j < k; ++j) out[x * k + j] = c;
                    }
                }
                for (int j = 1; j < k; ++j)
                    std::memcpy(out_row(y * k + j), out, static_cast<std::size_t>(dst.w) * 4);
            }
            return;
        }
        // Shrunk below 640 x 480: nearest sample.
        if (static_cast<int>(columns_.size()) != dst.w) {
            columns_.resize(static_cast<std::size_t>(dst.w));
            for (int dx = 0; dx < dst.w; ++dx) columns_[dx] = dx * kWidth / dst.w;
        }
        for (int dy = dy0; dy < dy1; ++dy) {
            const std::uint8_t* src = shown_.row(std::min(kHeight - 1, dy * kHeight / dst.h));
            Uint32* out = out_row(dy);
            for (int dx = 0; dx < dst.w; ++dx) out[dx] = lut[src[columns_[dx]] & 15];
        }
    }

    // Framebuffers that are not 32 bits a pixel: let SDL convert and scale.
    bool blit_generic(SDL_Surface* s, const SDL_Rect& dst) {
        if (!staging_) {
            staging_ =
                SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
            if (!staging_) return false;
        }
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* src = shown_.row(y);
            auto* out =
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(staging_->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * staging_->pitch);
            for (int x = 0; x < kWidth; ++x) out[x] = 0xFF000000u | shown_lut_[src[x] & 15];
        }
        SDL_Rect to = dst;
        return SDL_BlitScaled(staging_, nullptr, s, &to) == 0;
    }

    void show_black() {
        if (renderer_) {
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
            SDL_RenderClear(renderer_);
            SDL_RenderPresent(renderer_);
        } else if (window_) {
            if (SDL_Surface* s = SDL_GetWindowSurface(window_)) {
                SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
                SDL_UpdateWindowSurface(window_);
            }
        }
    }

    void print_stats() const {
        using ull = unsigned long long;
        const auto avg = [](std::uint64_t total, std::uint64_t n) {
            return ull(n ? total / n : 0);
        };
        std::fprintf(stderr, "sdl: video %s, renderer %s%s%s%s%s, refresh %llu us\n",
                     SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?",
                     renderer_name_.c_str(), vsync_ ? " with vsync" : "",
                     gl_name_.empty() ? "" : " (GL: ", gl_name_.c_str(),
                     gl_name_.empty() ? "" : ")", ull(frame_us_));
        std::fprintf(stderr, "sdl: %llu presents, avg %llu us (compare %llu us), max %llu us\n",
                     ull(presents_), avg(present_total_us_, presents_),
                     avg(compare_total_us_, presents_), ull(present_max_us_));
        const auto percentiles = [](const char* what, std::vector<std::uint32_t> v) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            std::fprintf(stderr, "sdl: %zu %s: median %u us, 90%% %u us\n", v.size(), what,
                         v[v.size() / 2], v[v.size() * 9 / 10]);
        };
        percentiles("whole frames", full_us_);
        percentiles("partial frames", part_us_);
        if (latencies_ms_.empty()) return;
        std::vector<Uint32> l = latencies_ms_;
        std::sort(l.begin(), l.end());
        std::fprintf(stderr,
                     "sdl: key to present over %zu keys: median %u ms, 90%% %u ms, max %u ms\n",
                     l.size(), l[l.size() / 2], l[l.size() * 9 / 10], l.back());
    }

    void close_window() {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = nullptr;
        surface_ = nullptr;
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }

    void close_all() {
        speaker_.close();
        close_window();
        if (video_ok_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            video_ok_ = false;
        }
        SDL_Quit();
    }

    Options options_;
    SteadyClock clock_;
    Choice renderer_choice_ = Choice::Auto;
    bool stats_on_ = false;
    bool debug_ = false;  // BELVO_DEBUG=1: let SDL and its libraries speak

    bool video_tried_ = false;
    bool video_ok_ = false;
    std::string reason_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::string renderer_name_;
    std::string gl_name_;
    bool vsync_ = false;
    bool fullscreen_ = false;
    bool graphics_ = false;
    bool shut_down_ = false;

    std::uint64_t frame_us_ = 1000000 / 60;
    // No present before next_present_us_ (the refresh rate); service()
    // compares the VGA again no sooner than next_check_us_.
    std::uint64_t next_present_us_ = 0;
    std::uint64_t next_check_us_ = 0;
    std::uint64_t last_pump_us_ = 0;
    unsigned service_calls_ = 0;
    bool full_redraw_ = true;
    SDL_Surface* staging_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window framebuffer drawn last
    int surface_w_ = 0, surface_h_ = 0;
    std::vector<int> columns_;
    Framebuffer shown_;
    std::array<std::uint32_t, 16> shown_lut_{};
    VideoMode shown_mode_ = VideoMode::Text;
    bool shown_on_ = true;
    std::uint8_t shown_border_ = 0;
    bool shown_graphics_ = false;

    std::uint64_t keys_posted_ = 0;
    bool text_after_key_ = false;
    Uint32 pending_key_ms_ = 0;

    Speaker speaker_;
    std::vector<std::uint8_t> typed_;

    std::vector<std::uint32_t> full_us_, part_us_;
    std::uint64_t presents_ = 0, present_total_us_ = 0, present_max_us_ = 0, compare_total_us_ = 0;
    std::vector<Uint32> latencies_ms_;
};

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const Options& options) {
    return std::make_unique<SdlBackend>(options);
}

}  // namespace platform
