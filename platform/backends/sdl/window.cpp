// The SDL2 window backend.
//
// Supports:
// - one window: opened at the default size for the desktop (a whole
//   multiple that fills two thirds of its height, else a sharp 4:3 size in
//   90 % of it; platform/present/window_size.hpp) or --scale N, cut to what
//   fits; the picture fitted to any window size by the shared presenter
//   (platform/present: integer, sharp or nearest, an area average below 1x,
//   the border band, --picture-only), the title following the program's
//   state. Alt+Enter and F11 toggle desktop fullscreen (--fullscreen starts
//   so); on an X server without a window manager the window covers the
//   screen itself. Frames are composed for the size the server gave the
//   window, never for the size asked for.
// - host keys the program never sees: F9 records (through the host), F10
//   shows the info overlay, F11 fullscreen, F12 saves a screenshot,
//   Ctrl+F11/F12 step the pace slower and faster (platform/present/pace.hpp);
//   notices on the overlay for two seconds (the picture file F saves too,
//   with its whole path; on a first start, without a settings file, one
//   names F10 for five seconds), the run's start-up notice for ten. While
//   the program's shell runs the window says where it is.
// - renderer choice: an accelerated renderer with vsync, unless it turns out
//   to be OpenGL on a software rasteriser (llvmpipe, softpipe, swrast: Xvfb,
//   virtual machines), which costs several times more per frame and starts
//   a pool of threads; then the presenter writes straight into the window's
//   framebuffer (XShm on X11). Without such a framebuffer (Wayland) the GL
//   renderer is used after all. BELVO_RENDERER=software or accelerated
//   overrides the choice. Either way only the rectangles that changed are
//   converted and sent.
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
// - the program's icon on the window (platform/present/icon.hpp); the
//   desktop's screensaver allowed unless fullscreen or
//   --inhibit-screensaver; what SDL and ALSA's library would say on
//   standard error kept quiet unless BELVO_DEBUG=1.
// - BELVO_SDL_STATS=1 prints frame and latency figures, and whether the
//   desktop's screensaver is held off, at exit.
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
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/keyboard.hpp"
#include "platform/backends/sdl/speaker.hpp"
#include "platform/backends/sdl/x11_connection.hpp"
#include "platform/backends/sdl/x11_window.hpp"
#include "platform/backends/x11/lost_display.hpp"
#include "platform/core/steady_clock.hpp"
#include "platform/present/host_features.hpp"
#include "platform/present/icon.hpp"
#include "platform/present/overlay.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/window_size.hpp"

namespace platform {
namespace {

using pc::text_bytes;
using sdl::key_press_bytes;
using sdl::Speaker;

constexpr int kWidth = Framebuffer::width;
constexpr int kHeight = Framebuffer::height;
constexpr std::uint64_t kPumpIntervalUs = 1000;  // service() polls events at most this often
constexpr std::uint64_t kUnchangedRecheckUs = 2000;
constexpr unsigned kServiceStride = 16;  // service() looks at the clock every this many calls
// Quit flags set by signal handlers are seen this soon.
constexpr std::uint32_t kMaxSleepMs = 100;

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
        if (!options_.mute) speaker_.open(!debug_);
        features_->show_start_notice(now_us());
        graphics_ = true;
        full_redraw_ = true;
        next_present_us_ = next_check_us_ = 0;
        return true;
    }

    // The program's picture file, named with its whole path: the current
    // folder is not obvious when started from a menu.
    void file_saved(const std::string& path) override {
        std::error_code error;
        const std::filesystem::path whole = std::filesystem::absolute(path, error);
        features_->notify("Saved " + (error ? path : whole.lexically_normal().string()), now_us());
    }

    void shell(bool running) override {
        shell_running_ = running;
        full_redraw_ = true;
        // Shown at once: the program waits for the shell now.
        if (running) present_if_changed(host().vga(), now_us());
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
        if (hz && !speaker_.tried() && video_ok_ && !options_.mute) speaker_.open(!debug_);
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

    void attached() override { features_.emplace(host().desktop()); }

    bool init_video() {
        if (video_tried_) return video_ok_;
        video_tried_ = true;
        SDL_SetHint(SDL_HINT_APP_NAME, "Belvo");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        // The desktop's screensaver and display sleep stay the desktop's
        // business unless fullscreen (or --inhibit-screensaver) says so.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        bool started;
        {
            // The libraries under SDL talk to standard error on their own
            // (Wayland's "XDG_RUNTIME_DIR is invalid"); the reason a window
            // could not open is said once, by us.
            const QuietStderr quiet(!debug_);
            x11::connection_opening(host());
            started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
        if (!driver || std::strcmp(driver, "x11") != 0) x11::connection_closed();
        if (!started) {
            reason_ = std::string("cannot start video: ") + SDL_GetError();
            return false;
        }
        // Without X11 or Wayland SDL falls back to drivers that show nothing;
        // that is no display unless asked for by name.
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (!asked || !*asked) &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
             std::strcmp(driver, "evdev") == 0)) {
            // Named, a display SDL could not reach is the cause.
            const char* x = std::getenv("DISPLAY");
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (x && *x) reason_ = std::string("cannot open display ") + x;
            if (wayland && *wayland)
                reason_ +=
                    (reason_.empty() ? "cannot open Wayland display " : " nor Wayland display ") +
                    std::string(wayland);
            if (reason_.empty())
                reason_ = std::string(
                              "neither DISPLAY nor WAYLAND_DISPLAY names a window system; "
                              "SDL found only its ") +
                          driver + " driver";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        video_ok_ = true;
        if (driver && std::strcmp(driver, "x11") == 0)
            x11::end_run_when_display_lost(std::getenv("DISPLAY"), host());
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

    // --scale N when it fits the desktop (else the largest multiple that
    // does), or the default size for the desktop.
    present::Size window_size() const {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable.w = usable.h = 0;
        if (options_.scale <= 0) return present::default_window_size(usable.w, usable.h);
        int scale = options_.scale;
        const int fits = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
        if (usable.w > 0 && usable.h > 0 && scale > fits) {
            std::fprintf(stderr, "belvo: --scale %d does not fit the %d x %d desktop; using %d\n",
                         scale, usable.w, usable.h, fits);
            scale = fits;
        }
        return {kWidth * scale, kHeight * scale};
    }

    SDL_Window* create_window(Uint32 extra) {
        const present::Size size = window_size();
        Uint32 flags = SDL_WINDOW_RESIZABLE | extra;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Window* w = SDL_CreateWindow("Belvo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         size.w, size.h, flags);
        if (!w) reason_ = std::string("cannot open the window: ") + SDL_GetError();
        x11::watch_connection(sdl::x11_connection_fd(w), host());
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
        if (fullscreen_) place_fullscreen_ourselves();
        learn_real_size();
        set_icon();
        follow_screensaver();
        features_->greet_first_start(options_.config, options_.no_config,
                                     std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), now_us());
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
                        learn_real_size();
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
                // The host's own keys, which the program never sees.
                if (host_key(k, e.key.repeat != 0)) break;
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

    // The host's own keys (host_features.hpp), which the program never sees.
    bool host_key(const SDL_Keysym& k, bool repeat) {
        const int f = k.sym >= SDLK_F1 && k.sym <= SDLK_F12 ? int(k.sym - SDLK_F1) + 1 : 0;
        const present::KeyPress press{f,
                                      (k.mod & KMOD_CTRL) != 0,
                                      (k.mod & KMOD_SHIFT) != 0,
                                      (k.mod & KMOD_ALT) != 0,
                                      (k.mod & KMOD_GUI) != 0,
                                      repeat};
        const present::HostAction action = features_->key(press, now_us());
        if (action == present::HostAction::None) return false;
        if (action == present::HostAction::Ignored) return true;
        if (action == present::HostAction::Fullscreen) toggle_fullscreen();
        full_redraw_ = true;
        next_check_us_ = 0;
        return true;
    }

    void update_title() {
        std::string title = features_->title(host().phase());
        if (title == title_) return;
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }

    void toggle_fullscreen() {
        if (!window_) return;
        const bool on = !fullscreen_;
        sdl::WindowPlace before;
        const bool known = sdl::x11_window_place(window_, before);
        if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
            fullscreen_ = on;
            if (on) {
                if (known) windowed_place_ = before;
                place_fullscreen_ourselves();
            } else if (placed_ourselves_) {
                placed_ourselves_ = false;
                sdl::x11_move_resize(window_, windowed_place_);
            }
        }
        learn_real_size();
        follow_screensaver();
        full_redraw_ = true;
    }

    // The desktop's screensaver is held off in fullscreen only, or always
    // with --inhibit-screensaver.
    void follow_screensaver() {
        if (fullscreen_ || options_.inhibit_screensaver)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }

    // The program's icon for the window manager (_NET_WM_ICON on X11).
    void set_icon() {
        constexpr int kSide = 64;
        std::vector<std::uint32_t> pixels = present::draw_icon(kSide);
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32,
                                                               kSide * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) return;
        SDL_SetWindowIcon(window_, icon);  // SDL keeps a copy
        SDL_FreeSurface(icon);
    }

    // Without a window manager nobody carries out fullscreen (a kiosk's
    // bare X server): the window covers its display by itself, and goes
    // back to where it was when it leaves fullscreen.
    void place_fullscreen_ourselves() {
        bool wm = true;
        if (!sdl::x11_window_manager(window_, wm) || wm) return;
        SDL_Rect b;
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        if (SDL_GetDisplayBounds(display, &b) != 0) return;
        if (windowed_place_.w < 1) {
            // Started fullscreen: back to the default window, centred.
            const present::Size size = window_size();
            windowed_place_ = {b.x + (b.w - size.w) / 2, b.y + (b.h - size.h) / 2, size.w, size.h};
        }
        placed_ourselves_ = sdl::x11_move_resize(window_, {b.x, b.y, b.w, b.h});
    }

    // The window's size as the server has it, which frames are composed
    // for: SDL reports the size it asked for, granted or not.
    void learn_real_size() {
        sdl::WindowPlace p;
        if (window_ && sdl::x11_window_place(window_, p)) {
            real_w_ = p.w;
            real_h_ = p.h;
        } else {
            real_w_ = real_h_ = 0;
        }
    }

    // An output of w x h, cut to the window's real size where it is known.
    void cut_to_real_size(int& w, int& h) const {
        if (real_w_ > 0) w = std::min(w, real_w_);
        if (real_h_ > 0) h = std::min(h, real_h_);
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
        update_title();
        const Drawn drawn = renderer_ ? draw_renderer(vga) : draw_surface(vga);
        if (drawn == Drawn::Nothing) {
            next_check_us_ = now + kUnchangedRecheckUs;
            return;
        }
        full_redraw_ = drawn == Drawn::Failed;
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
            present_max_us_ = std::max<std::uint64_t>(present_max_us_, us);
            (last_whole_ ? full_us_ : part_us_).push_back(static_cast<std::uint32_t>(us));
        }
        if (pending_key_ms_) {
            if (stats_on_) latencies_ms_.push_back(SDL_GetTicks() - pending_key_ms_);
            pending_key_ms_ = 0;
        }
    }

    enum class Drawn { Nothing, Done, Failed };

    // The presenter's frame into out, then what the host shows over it (the
    // shell's notice instead of the picture, the overlay); the rectangles
    // that changed land in rects_.
    bool compose(const Vga& vga, const present::Target& out) {
        rects_.clear();
        const present::Rect whole{0, 0, out.w, out.h};
        const int scale = present::text_scale(out.w, out.h);
        if (shell_running_) {
            if (!full_redraw_ && shown_notice_) return false;
            present::draw_message(out, present::shell_notice(), scale);
            shown_notice_ = true;
            presenter_.redraw();
            rects_.push_back(whole);
            last_whole_ = true;
            return true;
        }
        if (shown_notice_) {
            shown_notice_ = false;
            presenter_.redraw();
        }
        const ShowSettings show = host().show();
        presenter_.set_source(present::source_of(show));
        presenter_.set_scaling(present::scaling_for(show, out.w, out.h));
        const std::vector<std::string> lines = features_->overlay_lines(now_us());
        if (lines != overlay_shown_) {
            // What the old box covered comes back from the picture.
            overlay_shown_ = lines;
            presenter_.redraw();
        }
        if (full_redraw_) presenter_.redraw();
        const present::Damage d = presenter_.present(vga, showing_picture(vga), out);
        rects_.assign(d.begin(), d.end());
        last_whole_ = rects_.size() == 1 && rects_[0] == whole;
        if (!lines.empty() && !rects_.empty())
            rects_.push_back(present::draw_text_box(out, lines, scale));
        return !rects_.empty();
    }

    // An accelerated renderer: the frame in memory at the output's size,
    // the changed rectangles into a streaming texture of that size.
    Drawn draw_renderer(const Vga& vga) {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return Drawn::Nothing;
        cut_to_real_size(w, h);
        if (w < 1 || h < 1) return Drawn::Nothing;
        if (w != texture_w_ || h != texture_h_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, w, h);
            if (!texture_) return Drawn::Failed;
            texture_w_ = w;
            texture_h_ = h;
            frame_.assign(static_cast<std::size_t>(w) * h, 0xFF000000u);
            full_redraw_ = true;
        }
        const present::Target out{frame_.data(), w * 4, w, h, present::kArgb8888};
        if (!compose(vga, out)) return Drawn::Nothing;
        for (const present::Rect& r : rects_) {
            const SDL_Rect at{r.x, r.y, r.w, r.h};
            const std::uint32_t* from = frame_.data() + static_cast<std::size_t>(r.y) * w + r.x;
            if (SDL_UpdateTexture(texture_, &at, from, w * 4) != 0) return Drawn::Failed;
        }
        SDL_RenderClear(renderer_);
        const SDL_Rect to{0, 0, w, h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &to);
        SDL_RenderPresent(renderer_);
        return Drawn::Done;
    }

    // Straight into the window's framebuffer (XShm on X11): the presenter
    // writes the pixels where they are shown.
    Drawn draw_surface(const Vga& vga) {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s) return Drawn::Failed;
        int w = s->w, h = s->h;
        cut_to_real_size(w, h);
        if (w < 1 || h < 1) return Drawn::Nothing;  // minimised: nothing to draw on
        const SDL_PixelFormat* f = s->format;
        std::optional<present::PixelFormat> format;
        if (f->BytesPerPixel == 4)
            format = present::PixelFormat::from_masks(f->Rmask, f->Gmask, f->Bmask, f->Amask);
        if (!format) return draw_converted(vga, s, w, h);
        if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return Drawn::Failed;
        const bool drew = compose(vga, {s->pixels, s->pitch, w, h, *format});
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (!drew) return Drawn::Nothing;
        return update_window_rects() ? Drawn::Done : Drawn::Failed;
    }

    // Framebuffers that are not 32 bits a pixel: the frame in memory, then
    // SDL converts the changed rectangles.
    Drawn draw_converted(const Vga& vga, SDL_Surface* s, int w, int h) {
        if (!staging_ || staging_->w != w || staging_->h != h) {
            if (staging_) SDL_FreeSurface(staging_);
            staging_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (!staging_) return Drawn::Failed;
            full_redraw_ = true;
        }
        if (!compose(vga, {staging_->pixels, staging_->pitch, staging_->w, staging_->h,
                           present::kXrgb8888}))
            return Drawn::Nothing;
        for (const present::Rect& r : rects_) {
            SDL_Rect from{r.x, r.y, r.w, r.h};
            SDL_Rect to = from;
            if (SDL_BlitSurface(staging_, &from, s, &to) != 0) return Drawn::Failed;
        }
        return update_window_rects() ? Drawn::Done : Drawn::Failed;
    }

    bool update_window_rects() {
        std::vector<SDL_Rect> rects;
        for (const present::Rect& r : rects_) rects.push_back({r.x, r.y, r.w, r.h});
        return SDL_UpdateWindowSurfaceRects(window_, rects.data(),
                                            static_cast<int>(rects.size())) == 0;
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
        std::fprintf(stderr, "sdl: %llu presents, avg %llu us, max %llu us\n", ull(presents_),
                     avg(present_total_us_, presents_), ull(present_max_us_));
        std::fprintf(stderr, "sdl: the desktop's screensaver %s\n",
                     SDL_IsScreenSaverEnabled() ? "allowed" : "held off");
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
        if (texture_) SDL_DestroyTexture(texture_);
        texture_w_ = texture_h_ = 0;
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
        x11::connection_closed();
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
    bool placed_ourselves_ = false;    // fullscreen without a window manager
    sdl::WindowPlace windowed_place_;  // where it goes back to from there
    int real_w_ = 0, real_h_ = 0;      // the server's size of the window; 0 unknown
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
    present::Presenter presenter_;
    std::vector<present::Rect> rects_;  // what the last frame changed
    std::vector<std::uint32_t> frame_;  // the renderer path's frame
    int texture_w_ = 0, texture_h_ = 0;
    SDL_Surface* staging_ = nullptr;  // frames for framebuffers of other depths
    bool last_whole_ = false;
    bool shell_running_ = false;
    bool shown_notice_ = false;
    std::vector<std::string> overlay_shown_;
    std::optional<present::HostFeatures> features_;
    std::string title_ = "Belvo";

    std::uint64_t keys_posted_ = 0;
    bool text_after_key_ = false;
    Uint32 pending_key_ms_ = 0;

    Speaker speaker_;
    std::vector<std::uint8_t> typed_;

    std::vector<std::uint32_t> full_us_, part_us_;
    std::uint64_t presents_ = 0, present_total_us_ = 0, present_max_us_ = 0;
    std::vector<Uint32> latencies_ms_;
};

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const Options& options) {
    return std::make_unique<SdlBackend>(options);
}

}  // namespace platform
