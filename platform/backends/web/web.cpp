// The browser backend (WebAssembly built with ASYNCIFY).
//
// Supports:
// - the VGA in the page's canvas through the shared presenter: the canvas
//   is as many device pixels as the page gives it, asked for at every
//   frame; the presenter fits, scales and converts the screen (or the main
//   window's picture) into an RGBA buffer of that size here, and the page
//   puts the rectangles it rewrote on its next animation frame. At most 30
//   frames a second while drawing (each change of the canvas costs the
//   browser more than the drawing), and always one before a wait longer
//   than that.
// - keys from the page's queue, taken over whenever the browser had its
//   turn: DOS keystrokes as belvo_key_bytes makes them of key events
//   (printable characters, ESC, Enter, Backspace, Tab, Ctrl+letter, function
//   and cursor keys as 0 + scan code). A wait for a key wakes as soon as one
//   is pressed.
// - the pace of the other backends on performance.now(), paced by display
//   frames: a wait shorter than a frame (the pacing's are a millisecond)
//   lasts a display frame from the last resume, and the drawing then
//   catches up on what it owes in one go; a longer one lasts as long. Each
//   is one timer, never steps of a millisecond. A resize or a pace button
//   of the page ends a wait early, a key a wait for a key. A frame's
//   worth of work or a long run of polls with no wait in between gives the
//   browser its turn too (a message, no timer), since a headless browser
//   with virtual time may stand its clock still while we run.
// - the speaker as a Web Audio square wave, from the first key or click on
//   (browsers allow sound only after a gesture); --mute silences it.
// - a file written by the program (BELVO.PIC) offered by the page as a
//   download, with the main window's pixels at 1x for its PNG.
//
// - the run's stage (title drawn, title shown, screen being built, patterns
//   running) told to the page, which leaves the title on a tap and holds
//   its on-screen keys until the patterns run.
// - after the exit (or in the shell), the last picture stays on the canvas.
// - the page's pace buttons step the pace over the window's ladder, and its
//   screenshot takes the window's name (platform/present/host_features.hpp,
//   here and through the exports belvo_screenshot_name and belvo_next_pace);
//   its key events become DOS bytes through belvo_key_bytes.
//
// Not supported: a shell (system() fails at once), quit requests from the
// page, files that outlive the page, --png and --trace output files.
#include "platform/backends/web/web.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/present/host_features.hpp"
#include "platform/present/pace.hpp"
#include "platform/present/pc_keys.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/frame_rate.hpp"

// clang-format off
EM_JS(void, web_host_init, (const void* pixels, const void* palette, const void* border,
                            int source_w, int source_h), {
    if (Module.belvoHost) Module.belvoHost.init(pixels, palette, border, source_w, source_h);
});

// Suspends the program (ASYNCIFY) until ms have passed, or a key comes
// when wake is set (or the page needs a frame: its size changed, a pace
// button); ms 0 only lets the browser run its pending work, ms -1 lasts
// until the next animation frame has been painted.
EM_JS(void, web_sleep, (int ms, int wake), {
    Asyncify.handleSleep(function(wakeUp) {
        if (Module.belvoHost) Module.belvoHost.sleep(ms, wake !== 0, wakeUp);
        else setTimeout(wakeUp, ms);
    });
});

EM_JS(int, web_next_key, (), {
    return Module.belvoHost ? Module.belvoHost.nextKey() : -1;
});

// The page's pace buttons: the steps asked for since the last look
// (faster positive, slower negative).
EM_JS(int, web_pace_steps, (), {
    return Module.belvoHost && Module.belvoHost.paceSteps ? Module.belvoHost.paceSteps() : 0;
});

// The pace as it now stands (0: as fast as possible), and as the page
// shows it.
EM_JS(void, web_pace_shown, (double pace, const char* text), {
    if (Module.belvoHost && Module.belvoHost.paceShown)
        Module.belvoHost.paceShown(pace, UTF8ToString(text));
});

// The canvas's size in device pixels, into size[0] and size[1] (0 while
// the page shows none).
EM_JS(void, web_output_size, (int* size), {
    const s = Module.belvoHost ? Module.belvoHost.outputSize() : [0, 0];
    HEAP32[size >> 2] = s[0];
    HEAP32[(size >> 2) + 1] = s[1];
});

// A frame in the RGBA buffer of width x height: `count` rectangles
// (x, y, w, h) rewritten, the layout (source, picture and band rectangles,
// the whole multiple, the scaling) and how long the presenter took.
EM_JS(void, web_frame, (const void* rgba, int width, int height, const int* rects, int count,
                        const int* layout, int present_us), {
    if (Module.belvoHost)
        Module.belvoHost.frame(rgba, width, height, HEAP32.slice(rects >> 2, (rects >> 2) + 4 * count),
                               HEAP32.slice(layout >> 2, (layout >> 2) + 14), present_us);
});

// Where the run stands, for the page's taps and on-screen keys: 0 before
// the title shows, 1 the title shows, 2 the screen is being built (keys
// typed now are dropped), 3 the patterns run.
EM_JS(void, web_stage, (int stage), {
    if (Module.belvoHost && Module.belvoHost.stage) Module.belvoHost.stage(stage);
});

EM_JS(void, web_tone, (int hz), {
    if (Module.belvoHost) Module.belvoHost.tone(hz);
});

// The saved file's bytes, and the main window's pixels (RGBA) for a PNG.
EM_JS(void, web_offer_file, (const char* name, const void* data, int size, const void* rgba,
                             int width, int height), {
    if (Module.belvoHost)
        Module.belvoHost.offerFile(UTF8ToString(name), HEAPU8.slice(data, data + size),
                                   HEAPU8.slice(rgba, rgba + 4 * width * height), width, height);
});
// clang-format on

// What the page asks of the host features (platform/present/host_features.hpp).
extern "C" {

// The name the page offers a screenshot under, taken now.
EMSCRIPTEN_KEEPALIVE const char* belvo_screenshot_name() {
    static std::string name;
    name = platform::present::screenshot_name(std::time(nullptr));
    return name.c_str();
}

// The DOS bytes of a browser key event (platform/present/pc_keys.hpp):
// mods has Shift in bit 0, Ctrl 1, Alt 2 and Meta 3. The count in bits 0..7
// of the answer, the bytes in 8..15 and 16..23.
EMSCRIPTEN_KEEPALIVE int belvo_key_bytes(const char* key, const char* code, int mods) {
    const platform::pc::Bytes b = platform::pc::dom_key_bytes(
        key ? key : "", code ? code : "", {(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0},
        (mods & 8) != 0);
    return b.count | b.byte[0] << 8 | b.byte[1] << 16;
}

// The screen's colour numbers through a palette of EGA colour codes, as
// 640 x 480 RGBA pixels: the page's screenshot, and its picture while the
// canvas changes size. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* belvo_screen_rgba(const std::uint8_t* pixels,
                                                           const std::uint8_t* palette) {
    static std::vector<std::uint8_t> rgba;
    rgba.resize(4 * platform::Framebuffer::width * platform::Framebuffer::height);
    std::uint32_t lut[16];
    for (int i = 0; i < 16; ++i) lut[i] = platform::ega_to_rgb(palette[i] & 63);
    for (std::size_t i = 0; i * 4 < rgba.size(); ++i) {
        const std::uint32_t rgb = lut[pixels[i] & 15];
        rgba[4 * i] = static_cast<std::uint8_t>(rgb >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(rgb);
        rgba[4 * i + 3] = 255;
    }
    return rgba.data();
}

// An EGA colour code (the border's) as 0xRRGGBB.
EMSCRIPTEN_KEEPALIVE unsigned belvo_ega_rgb(int code) {
    return platform::ega_to_rgb(code & 63);
}

// The pace a slower or faster step goes to from pace (for the curious).
EMSCRIPTEN_KEEPALIVE double belvo_next_pace(double pace, int faster) {
    return platform::present::next_pace(pace, faster != 0);
}

}  // extern "C"

namespace platform {
namespace {

// A display frame at 60 Hz: waits shorter than this last until the next
// animation frame, and a run of work this long gives the browser its turn.
constexpr std::uint64_t kFrameUs = 16667;
// While drawing the canvas changes at most as often as the window and the
// screensaver's surfaces present: each change of the canvas costs the
// browser more than the drawing.
constexpr std::uint64_t kPresentUs = present::kDrawingFrameUs;
// The longest single wait: the program looks at its clock at least this often.
constexpr std::uint64_t kMaxSleepUs = 1000000;
// A busy poll of the keyboard with nothing drawn sleeps this long unless a
// key comes.
constexpr int kIdleMs = 16;
constexpr int kPollsPerYield = 2000;
// web_sleep's ms for the next animation frame, and for the browser's turn alone.
constexpr int kNextFrame = -1;
constexpr int kTurn = 0;

class WebBackend final : public Backend {
  public:
    WebBackend(const DisplayOptions& options, Rect (*main_area)())
        : options_(options), main_area_(main_area), start_ms_(emscripten_get_now()) {
        presenter_.set_flash_guard(!options.allow_flashing);
    }

    void attached() override {
        features_.emplace(host().desktop());
        // The page reads the VGA behind the canvas (colourNumbers, palette).
        const Vga& v = host().vga();
        const Rect a = host().show().area;
        web_host_init(v.screen.pixels.data(), v.palette.data(), &v.border, a.w, a.h);
    }

    int display_code() override { return 8; }

    bool begin_graphics(std::string&) override {
        presenter_.redraw();
        return true;
    }
    // The picture as graphics left it (at the exit, with the colours of
    // start-up put back), which the canvas keeps from now on.
    void end_graphics() override {
        auto last = std::make_unique<Vga>(host().vga());
        last->mode = VideoMode::Graphics;
        present(*last);
        presenter_.redraw();
    }

    std::uint64_t now_us() override {
        const double ms = emscripten_get_now() - start_ms_;
        return ms > 0 ? static_cast<std::uint64_t>(ms * 1000.0) : 0;
    }

    void service() override {
        const Vga& vga = host().vga();
        if (++polls_ >= kPollsPerYield || now_us() - last_yield_us_ >= kFrameUs) {
            if (now_us() - last_present_us_ >= kPresentUs) present(vga);
            pause(kTurn, false);
        }
    }

    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        const Vga& vga = host().vga();
        for (;;) {
            if (wake_on_key && (host().key_waiting() || host().quit_requested())) return;
            const std::uint64_t now = now_us();
            if (now >= deadline_us) return;
            // A frame when one is due, and before a wait past the next one:
            // nothing changes meanwhile.
            const std::uint64_t next_frame = last_present_us_ + kPresentUs;
            if (now >= next_frame || deadline_us >= next_frame) present(vga);
            // A short wait lasts a display frame from the last one (a
            // quarter of one at least): the drawing then catches up on what
            // it owes in one go.
            std::uint64_t until =
                std::max({deadline_us, last_yield_us_ + kFrameUs, now + kFrameUs / 4});
            // A held change of the flash guard shows at one of the next frames.
            if (presenter_.holding()) until = std::min(until, now + kFrameUs);
            until = std::min(until, now + kMaxSleepUs);
            pause(static_cast<int>((until - now + 999) / 1000), wake_on_key);
        }
    }

    void idle() override {
        const Vga& vga = host().vga();
        if (host().key_waiting() || host().quit_requested()) return;
        present(vga);
        pause(presenter_.holding() ? kNextFrame : kIdleMs, true);
    }

    void speaker(unsigned hz) override {
        if (options_.mute || hz == tone_) return;
        tone_ = hz;
        web_tone(static_cast<int>(hz > 20000 ? 20000 : hz));
    }

    void shutdown(int) override {
        present(host().vga());
        if (tone_) web_tone(0);
        tone_ = 0;
    }

    void file_saved(const std::string& path) override {
        std::vector<unsigned char> data;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            unsigned char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                data.insert(data.end(), buf, buf + n);
            std::fclose(f);
        }
        // The main window at 1x, as the PNG beside the picture file shows it.
        const Rect area = main_area_ ? main_area_() : kWholeScreen;
        std::vector<std::uint32_t> rgba;
        if (!area.empty()) {
            rgba.resize(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
            present::Presenter one(present::Scaling::Integer, area);
            one.present(host().vga(), true,
                        {rgba.data(), area.w * 4, area.w, area.h, present::kRgbaBytes});
        }
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        web_offer_file(name.c_str(), data.data(), static_cast<int>(data.size()), rgba.data(),
                       rgba.empty() ? 0 : area.w, rgba.empty() ? 0 : area.h);
    }

  private:
    // Gives the browser its turn; keys pressed meanwhile join the queue.
    void pause(int ms, bool wake_on_key) {
        web_sleep(ms, wake_on_key ? 1 : 0);
        last_yield_us_ = now_us();
        polls_ = 0;
        for (int c = web_next_key(); c >= 0; c = web_next_key())
            host().post_key(static_cast<std::uint8_t>(c));
        for (int steps = web_pace_steps(); steps != 0; steps += steps > 0 ? -1 : 1)
            features_->step_pace(steps > 0, now_us());
        const double pace = host().desktop().pace();
        if (pace != shown_pace_) {
            shown_pace_ = pace;
            web_pace_shown(pace, present::short_pace_text(pace).c_str());
        }
        const int stage = stage_of(host().phase(), host().vga());
        if (stage != stage_) web_stage(stage_ = stage);
    }

    static int stage_of(Phase phase, const Vga& vga) {
        switch (phase) {
            case Phase::TitleScreen:
                return vga.display_on && vga.mode != VideoMode::Text ? 1 : 0;
            case Phase::BuildingScreen:
                return 2;
            case Phase::Running:
                break;
        }
        return 3;
    }

    // Brings the buffer up to date at the canvas's present size and hands
    // the page what changed.
    // In text mode (the program has ended, or runs its shell) the canvas
    // keeps the last picture: the page has no text screen to show.
    void present(const Vga& vga) {
        if (vga.mode == VideoMode::Text) return;
        const double t0 = emscripten_get_now();
        last_present_us_ = now_us();
        int size[2] = {0, 0};
        web_output_size(size);
        const int w = size[0] > 0 ? size[0] : 0, h = size[1] > 0 ? size[1] : 0;
        const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        if (pixels != rgba_.size()) rgba_.assign(pixels, 0);
        const ShowSettings show = host().show();
        presenter_.set_source(show.area);
        presenter_.set_scaling(present::scaling_for(show, w, h));
        const present::Damage damage = presenter_.present(
            vga, true, {rgba_.data(), w * 4, w, h, present::kRgbaBytes}, last_present_us_);
        if (damage.empty()) return;
        rects_.clear();
        for (const Rect& r : damage) rects_.insert(rects_.end(), {r.x, r.y, r.w, r.h});
        const present::Fit& f = presenter_.last_fit();
        const Rect& source = show.area;
        const int layout[14] = {source.x,    source.y,
                                source.w,    source.h,
                                f.picture.x, f.picture.y,
                                f.picture.w, f.picture.h,
                                f.band.x,    f.band.y,
                                f.band.w,    f.band.h,
                                f.multiple,  static_cast<int>(present::scaling_for(show, w, h))};
        const double us = (emscripten_get_now() - t0) * 1000.0;
        web_frame(rgba_.data(), w, h, rects_.data(), static_cast<int>(damage.size()), layout,
                  static_cast<int>(us));
    }

    DisplayOptions options_;
    Rect (*main_area_)();
    double start_ms_;
    present::Presenter presenter_;
    std::vector<std::uint32_t> rgba_;  // the canvas's pixels, R G B A bytes
    std::vector<int> rects_;
    unsigned tone_ = 0;
    std::optional<present::HostFeatures> features_;
    double shown_pace_ = -1;
    int stage_ = -1;
    int polls_ = 0;
    std::uint64_t last_yield_us_ = 0;
    std::uint64_t last_present_us_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_web_backend(const DisplayOptions& options, Rect (*main_area)()) {
    return std::make_unique<WebBackend>(options, main_area);
}

}  // namespace platform
