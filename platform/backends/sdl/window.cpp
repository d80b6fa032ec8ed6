// The SDL2 window backend (what it supports: window.hpp).
#include "platform/backends/sdl/window.hpp"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/sdl/frames.hpp"
#include "platform/backends/sdl/keyboard.hpp"
#include "platform/backends/sdl/speaker.hpp"
#include "platform/backends/sdl/stats.hpp"
#include "platform/backends/sdl/video.hpp"
#include "platform/backends/sdl/x11_connection.hpp"
#include "platform/backends/sdl/x11_window.hpp"
#include "platform/backends/x11/lost_display.hpp"
#include "platform/present/frame_rate.hpp"
#include "platform/present/host_features.hpp"
#include "platform/present/overlay.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/steady_clock.hpp"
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
// Quit flags set by signal handlers are seen this soon where nothing else
// wakes a wait for them.
constexpr std::uint32_t kMaxSleepMs = 100;
// On X11 a signal to the process interrupts the wait on the connection, so
// a wait lasts until an event or its deadline. It still ends this often:
// SDL holds off the desktop's screensaver from its event pump, which must
// run twice a minute.
constexpr std::uint32_t kMaxX11SleepMs = 10000;
// While the program draws, frames are presented present::kDrawingFrameUs
// apart; while a key waits to be read and for this long after, they follow
// the display's refresh, so that what the key does shows at the next one.
constexpr std::uint64_t kPromptUs = 100000;

class SdlBackend final : public Backend {
  public:
    explicit SdlBackend(const DisplayOptions& options) : options_(options) {
        presenter_.set_flash_guard(!options.allow_flashing);
        // Only the blocks that changed are converted and sent: fewer pixels
        // for the window's surface and the X server than whole tiles.
        presenter_.set_exact_changes(true);
        const char* r = std::getenv("BELVO_RENDERER");
        if (r && std::strcmp(r, "software") == 0) renderer_choice_ = Choice::Software;
        if (r && std::strcmp(r, "accelerated") == 0) renderer_choice_ = Choice::Accelerated;
        const char* s = std::getenv("BELVO_SDL_STATS");
        stats_on_ = s && *s && std::strcmp(s, "0") != 0;
        const char* d = std::getenv("BELVO_DEBUG");
        debug_ = d && *d && std::strcmp(d, "0") != 0;
        if (!debug_) sdl::quiet_logs();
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
        next_present_us_ = next_check_us_ = next_drawing_us_ = 0;
        return true;
    }

    // The program's picture file, named with its whole path: the current
    // folder is not obvious when started from a menu.
    void file_saved(const std::string& path) override {
        std::error_code error;
        const std::filesystem::path whole = std::filesystem::absolute(path, error);
        features_->notify("Saved " + (error ? path : whole.lexically_normal().string()), now_us());
        person_acted();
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
        sdl::show_black(window_, renderer_);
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
        if (now >= next_check_us_) {
            renew_prompt(now);
            if (now >= drawing_present_us(now)) present_if_changed(vga, now);
        }
        speaker_.settle();
    }

    // A wait for the drawing's budget (no key waited for, no tone sounding)
    // lasts at least until the next frame is due: the pacing, whose waits
    // are a millisecond each, then draws what it owes in one go (it catches
    // up lateness well beyond a frame) instead of waking a thousand times a
    // second; the frame and the events are served by the same wake-up. A key
    // or a quit ends such a wait once its own deadline has passed. Such
    // waits present at the drawing's rate (drawing_present_us), the others
    // at the display's.
    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        const Vga& vga = host().vga();
        const std::uint64_t posted = keys_posted_;
        const bool to_frame = !wake_on_key && !speaker_.sounding();
        // Each time it asks, at the drawing's rate, a key still waiting
        // renews the prompt presents first.
        const auto due = [&](std::uint64_t now) {
            if (!to_frame) return next_present_us_;
            renew_prompt(now);
            return drawing_present_us(now);
        };
        bool checked = false;  // the VGA cannot change while we wait: compare it once
        bool slept = false;
        std::uint64_t end = 0;
        for (;;) {
            pump();
            // A quit ends any wait: whatever was waited for is not needed.
            if (host().quit_requested() || (wake_on_key && keys_posted_ != posted)) return;
            std::uint64_t now = now_us();
            const bool over = end && (now >= end || (keys_posted_ != posted && now >= deadline_us));
            // Woken at the frame: the drawing owed since comes first, and
            // the wait after it presents the lot (presented now, it would
            // show a frame late).
            if (over && slept && to_frame) return;
            // A change the flash guard holds shows once it may.
            if (!checked || full_redraw_ || presenter_.holding()) {
                if (now >= due(now)) {
                    present_if_changed(vga, now);
                    checked = true;
                    now = now_us();
                }
            }
            speaker_.settle();
            if (!end) {
                end = deadline_us;
                if (to_frame) {
                    const std::uint64_t d = due(now);
                    end = std::max(end, d > now ? d : now + frame_us_);
                }
            }
            if (now >= end || (keys_posted_ != posted && now >= deadline_us)) return;
            std::uint64_t until = end;
            // A key is the program's to read as soon as its deadline allows.
            if (keys_posted_ != posted) until = std::min(until, deadline_us);
            if ((!checked || full_redraw_ || presenter_.holding()) && due(now) < until)
                until = std::max(due(now), now);
            sleep_for_event(until - now);
            slept = true;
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
            if (full_redraw_ || presenter_.holding()) present_if_changed(vga, now_us());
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
        if (stats_on_) {
            if (window_) SDL_GetWindowSize(window_, &stats_.window_w, &stats_.window_h);
            frames_.size(stats_.pixels_w, stats_.pixels_h);
            stats_.print(frame_us_);
        }
        close_all();
    }

  private:
    enum class Choice { Auto, Software, Accelerated };

    void attached() override { features_.emplace(host().desktop()); }

    bool init_video() {
        if (video_tried_) return video_ok_;
        video_tried_ = true;
        if (!sdl::start_video(host(), debug_, reason_)) return false;
        video_ok_ = true;
        return true;
    }

    SDL_Window* create_window(Uint32 extra) {
        const present::Size size = sdl::window_size(options_.scale);
        // High-DPI: frames are composed for the drawable's pixels, which
        // are the output's (on Wayland at scale 2, twice the window's size).
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | extra;
        if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_Window* w = SDL_CreateWindow("Belvo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         size.w, size.h, flags);
        if (!w) reason_ = std::string("cannot open the window: ") + SDL_GetError();
        x11_fd_ = sdl::x11_connection_fd(w);
        x11::watch_connection(x11_fd_, host());
        return w;
    }

    bool open_window() {
        if (window_) return true;
        // Where OpenGL could only be a software rasteriser, the window's own
        // framebuffer is chosen without making a GL context to find out
        // (which takes most of the start-up time and memory there).
        if (renderer_choice_ == Choice::Auto) stats_.no_probe = sdl::software_gl_reason();
        if (renderer_choice_ != Choice::Software && stats_.no_probe.empty())
            open_accelerated(renderer_choice_ == Choice::Auto);
        if (!renderer_) open_surface();
        // Wayland has no framebuffer of its own: a software rasteriser is
        // still better than no picture.
        if (!window_ && renderer_choice_ == Choice::Auto) open_accelerated(false);
        if (!window_) return false;
        SDL_SetWindowMinimumSize(window_, kWidth / 4, kHeight / 4);
        SDL_ShowWindow(window_);
        frame_us_ = sdl::refresh_us(window_);
        SDL_StartTextInput();
        fullscreen_ = options_.fullscreen;
        if (fullscreen_) place_fullscreen_ourselves();
        learn_real_size();
        sdl::set_icon(window_);
        follow_screensaver();
        features_->greet_first_start(options_.may_greet, options_.settings_file, now_us());
        full_redraw_ = true;
        return true;
    }

    // SDL's own framebuffer on the window (XShm on X11), without a GL
    // texture behind it.
    void open_surface() {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!window_) window_ = create_window(SDL_WINDOW_HIDDEN);
        if (!window_) return;
        if (SDL_GetWindowSurface(window_)) {
            stats_.renderer_name = "window surface";
            return;
        }
        reason_ = std::string("cannot draw into the window: ") + SDL_GetError();
        SDL_DestroyWindow(window_);
        x11_fd_ = -1;
        window_ = nullptr;
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }

    // An accelerated renderer, unless it is OpenGL on a software rasteriser
    // and reject_software: then no window is left open, or, where the X
    // server shows that before any GL context is made, the window without
    // a renderer.
    void open_accelerated(bool reject_software) {
        window_ = create_window(SDL_WINDOW_HIDDEN);
        if (!window_) return;
        if (reject_software && sdl::x11_no_direct_gl(window_)) {
            stats_.no_probe = "the X server offers no direct rendering";
            return;
        }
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
            if (keep && reject_software) keep = !sdl::software_rasteriser(info, stats_.gl_name);
            if (keep) {
                stats_.renderer_name = info.name ? info.name : "?";
                stats_.vsync = info.flags & SDL_RENDERER_PRESENTVSYNC;
                return;
            }
        } else {
            reason_ = std::string("no accelerated renderer: ") + SDL_GetError();
        }
        close_window();
    }

    // Sleeps until an event comes or us have passed, whichever is first;
    // handles the events that came. One wake-up either way: on X11 a poll
    // of the connection (which a signal interrupts), elsewhere SDL's own
    // wait.
    void sleep_for_event(std::uint64_t us) {
        if (us == 0) return;
        if (!video_ok_) {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::min<std::uint64_t>(us, kMaxSleepMs * 1000)));
            return;
        }
        // Presenting reads the server's replies, and the events that came
        // with them wait in Xlib's queue, not on the connection.
        if (pump()) return;
        const std::uint64_t ms = (us + 999) / 1000;  // not a millisecond early: one wake-up
        if (x11_fd_ >= 0) {
            pollfd p{x11_fd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(ms, kMaxX11SleepMs)));
            return;  // the caller's pump takes what came
        }
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, static_cast<int>(std::min<std::uint64_t>(ms, kMaxSleepMs))))
            handle(e);
    }

    // Handles the events that have come; whether there were any.
    bool pump() {
        if (!video_ok_) return false;
        SDL_Event e;
        bool any = false;
        while (SDL_PollEvent(&e)) {
            handle(e);
            any = true;
        }
        return any;
    }

    void key(std::uint8_t code, Uint32 timestamp) {
        host().post_key(code);
        ++keys_posted_;
        person_acted();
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
                        frame_us_ = sdl::refresh_us(window_);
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
        person_acted();
        next_check_us_ = 0;
        return true;
    }

    // Presents follow the display's refresh for a while (kPromptUs).
    void person_acted() {
        prompt_until_us_ = now_us() + kPromptUs;
        next_check_us_ = std::min(next_check_us_, next_present_us_);
    }

    // A key the program has yet to read counts as a person acting: presents
    // stay prompt until kPromptUs after it was last seen waiting.
    void renew_prompt(std::uint64_t now) {
        if (host().key_waiting()) prompt_until_us_ = now + kPromptUs;
    }

    // The soonest the next present may come while the program draws: at
    // the drawing's rate, unless what a person did is to be shown (after
    // renew_prompt(now)).
    std::uint64_t drawing_present_us(std::uint64_t now) const {
        // A change the flash guard holds back shows at the first refresh it
        // may: it is most often a key's.
        if (full_redraw_ || presenter_.holding() || now < prompt_until_us_) return next_present_us_;
        return std::max(next_present_us_, next_drawing_us_);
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
            const present::Size size = sdl::window_size(options_.scale);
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
        const sdl::Drawn drawn =
            frames_.draw(window_, renderer_, real_w_, real_h_, full_redraw_,
                         [&](const present::Target& out, std::vector<Rect>& rects) {
                             return compose(vga, out, rects);
                         });
        if (drawn == sdl::Drawn::Nothing) {
            next_check_us_ = now + kUnchangedRecheckUs;
            // A change the flash guard holds back is judged again when it
            // may show, or at the next refresh (the picture may have changed
            // by then), not at every poll: each look goes over the frame.
            if (presenter_.holding())
                next_present_us_ = std::max(
                    next_present_us_,
                    std::min(now + frame_us_, std::max(presenter_.held_until(), now + 1000)));
            return;
        }
        full_redraw_ = drawn == sdl::Drawn::Failed;
        const std::uint64_t end = now_us();
        // One present per refresh. A present that waited for the refresh
        // (vsync without a queue) puts the next one shortly before the
        // following refresh, so it blocks only briefly; and the program keeps
        // at least 3/4 of each frame's time for drawing.
        next_present_us_ = std::max(now + frame_us_, end + frame_us_ * 3 / 4);
        next_drawing_us_ = std::max(now + present::kDrawingFrameUs, next_present_us_);
        next_check_us_ = next_present_us_;
        if (stats_on_) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - t0)
                                .count();
            stats_.presented(static_cast<std::uint64_t>(us), last_whole_);
        }
        if (pending_key_ms_) {
            if (stats_on_) stats_.key_latency(SDL_GetTicks() - pending_key_ms_);
            pending_key_ms_ = 0;
        }
    }

    // The presenter's frame into out, then what the host shows over it (the
    // shell's notice instead of the picture, the overlay); the rectangles
    // that changed land in rects.
    bool compose(const Vga& vga, const present::Target& out, std::vector<Rect>& rects) {
        const Rect whole{0, 0, out.w, out.h};
        const int scale = present::text_scale(out.w, out.h);
        if (shell_running_) {
            if (!full_redraw_ && shown_notice_) return false;
            present::draw_message(out, present::shell_notice(), scale);
            shown_notice_ = true;
            presenter_.redraw();
            rects.push_back(whole);
            last_whole_ = true;
            return true;
        }
        if (shown_notice_) {
            shown_notice_ = false;
            presenter_.redraw();
        }
        const ShowSettings show = host().show();
        presenter_.set_source(show.area);
        presenter_.set_scaling(present::scaling_for(show, out.w, out.h));
        const std::vector<std::string> lines =
            features_->overlay_lines(now_us(), presenter_.holding());
        if (lines != overlay_shown_) {
            // What the old box covered comes back from the picture.
            overlay_shown_ = lines;
            presenter_.redraw();
        }
        if (full_redraw_) presenter_.redraw();
        const present::Damage d = presenter_.present(vga, showing_picture(vga), out, now_us());
        rects.assign(d.begin(), d.end());
        last_whole_ = rects.size() == 1 && rects[0] == whole;
        if (!lines.empty() && !rects.empty())
            rects.push_back(present::draw_text_box(out, lines, scale));
        return !rects.empty();
    }

    void close_window() {
        frames_.release();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        renderer_ = nullptr;
        window_ = nullptr;
        x11_fd_ = -1;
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

    DisplayOptions options_;
    SteadyClock clock_;
    Choice renderer_choice_ = Choice::Auto;
    bool stats_on_ = false;
    bool debug_ = false;  // BELVO_DEBUG=1: let SDL and its libraries speak

    bool video_tried_ = false;
    bool video_ok_ = false;
    std::string reason_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    int x11_fd_ = -1;  // the X connection's descriptor; -1 on other drivers
    bool fullscreen_ = false;
    bool placed_ourselves_ = false;    // fullscreen without a window manager
    sdl::WindowPlace windowed_place_;  // where it goes back to from there
    int real_w_ = 0, real_h_ = 0;      // the server's size of the window; 0 unknown
    bool graphics_ = false;
    bool shut_down_ = false;

    std::uint64_t frame_us_ = 1000000 / 60;
    // No present before next_present_us_ (the refresh rate), nor while the
    // program draws before next_drawing_us_ (its rate) unless a person acted
    // before prompt_until_us_; service() compares the VGA again no sooner
    // than next_check_us_.
    std::uint64_t next_present_us_ = 0;
    std::uint64_t next_drawing_us_ = 0;
    std::uint64_t prompt_until_us_ = 0;
    std::uint64_t next_check_us_ = 0;
    std::uint64_t last_pump_us_ = 0;
    unsigned service_calls_ = 0;
    bool full_redraw_ = true;
    present::Presenter presenter_;
    sdl::Frames frames_;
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

    sdl::Stats stats_;
};

}  // namespace

std::unique_ptr<Backend> make_sdl_backend(const DisplayOptions& options) {
    return std::make_unique<SdlBackend>(options);
}

}  // namespace platform
