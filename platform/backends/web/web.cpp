// The browser backend (WebAssembly built with ASYNCIFY).
//
// Supports:
// - the VGA in the page's 640 x 480 canvas through the palette: the rows
//   that changed are converted to RGBA here, and the page puts them into
//   its ImageData on the next animation frame; at most one conversion per
//   frame while drawing, and always before a longer wait. Text mode and a
//   blanked display show black; the border colour surrounds the canvas.
// - keys from the page's queue, taken over whenever the browser had its
//   turn: DOS keystrokes as the page maps them (printable characters, ESC,
//   Enter, Backspace, Tab, Ctrl+letter, function and cursor keys as 0 +
//   scan code). A wait for a key wakes as soon as one is pressed.
// - the pace of the other backends on performance.now(): every wait gives
//   the browser its turn (timer or message), and so does a frame's worth of
//   work or a long run of polls with no wait in between, since a headless
//   browser with virtual time may stand its clock still while we run.
// - the speaker as a Web Audio square wave, from the first key or click on
//   (browsers allow sound only after a gesture); --mute silences it.
// - a file written by the program (BELVO.PIC) offered by the page as a
//   download, with a PNG of the main window as it shows at that moment.
//
// Not supported: a shell (system() fails at once), quit requests from the
// page, files that outlive the page, --png and --trace output files.
#include "platform/backends/web/web.hpp"

#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
EM_JS(void, web_host_init, (const void* pixels, const void* palette, const void* rgba,
                            int width, int height), {
    if (Module.belvoHost) Module.belvoHost.init(pixels, palette, rgba, width, height);
});

// Suspends the program (ASYNCIFY) until ms have passed, or a key comes
// when wake is set; ms 0 only lets the browser run its pending work.
EM_JS(void, web_sleep, (int ms, int wake), {
    Asyncify.handleSleep(function(wakeUp) {
        if (Module.belvoHost) Module.belvoHost.sleep(ms, wake !== 0, wakeUp);
        else setTimeout(wakeUp, ms);
    });
});

EM_JS(int, web_next_key, (), {
    return Module.belvoHost ? Module.belvoHost.nextKey() : -1;
});

EM_JS(void, web_frame, (int y0, int y1, int border), {
    if (Module.belvoHost) Module.belvoHost.frame(y0, y1, border);
});

EM_JS(void, web_tone, (int hz), {
    if (Module.belvoHost) Module.belvoHost.tone(hz);
});

EM_JS(void, web_offer_file, (const char* name, const void* data, int size, int left, int top,
                             int right, int bottom), {
    if (Module.belvoHost)
        Module.belvoHost.offerFile(UTF8ToString(name), HEAPU8.slice(data, data + size),
                                   left, top, right, bottom);
});
// clang-format on

namespace platform {
namespace {

constexpr int kWidth = Framebuffer::width;
constexpr int kHeight = Framebuffer::height;
constexpr std::uint64_t kFrameUs = 16000;
// A sleep this long presents the picture first: nothing changes meanwhile.
constexpr int kLongSleepMs = 16;
// A wait for a key looks at the clock and the picture this often.
constexpr int kMaxSleepMs = 50;
constexpr int kPollsPerYield = 2000;

class WebBackend final : public Backend {
  public:
    WebBackend(const Options& options, ScreenRect (*main_area)())
        : options_(options), main_area_(main_area), start_ms_(emscripten_get_now()) {
        rgba_.assign(static_cast<std::size_t>(kWidth) * kHeight, 0xFF000000u);
        shown_.assign(rgba_.size(), 0);
    }

    void attached() override {
        // The page reads the VGA behind the canvas (colourNumbers, palette).
        const Vga& v = host().vga();
        web_host_init(v.screen.pixels.data(), v.palette.data(), rgba_.data(), kWidth, kHeight);
    }

    int display_code() override { return 8; }

    bool begin_graphics(std::string&) override {
        full_ = true;
        return true;
    }
    void end_graphics() override { full_ = true; }

    std::uint64_t now_us() override {
        const double ms = emscripten_get_now() - start_ms_;
        return ms > 0 ? static_cast<std::uint64_t>(ms * 1000.0) : 0;
    }

    void service() override {
        const Vga& vga = host().vga();
        if (++polls_ >= kPollsPerYield || now_us() - last_yield_us_ >= kFrameUs)
            pause(vga, 0, false);
    }

    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        const Vga& vga = host().vga();
        for (;;) {
            if (wake_on_key && (host().key_waiting() || host().quit_requested())) return;
            const std::uint64_t now = now_us();
            if (now >= deadline_us) return;
            const std::uint64_t left_ms = (deadline_us - now) / 1000 + 1;
            pause(vga, left_ms > kMaxSleepMs ? kMaxSleepMs : static_cast<int>(left_ms),
                  wake_on_key);
        }
    }

    void idle() override {
        const Vga& vga = host().vga();
        if (host().key_waiting() || host().quit_requested()) return;
        pause(vga, kLongSleepMs, true);
    }

    void speaker(unsigned hz) override {
        if (options_.mute || hz == tone_) return;
        tone_ = hz;
        web_tone(static_cast<int>(hz > 20000 ? 20000 : hz));
    }

    void shutdown(int) override {
        const Vga& vga = host().vga();
        present(vga, true);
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
        // The PNG is made from the converted picture: bring it up to date.
        present(host().vga(), true);
        const ScreenRect r = main_area_ ? main_area_() : ScreenRect{0, 0, kWidth - 1, kHeight - 1};
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        web_offer_file(name.c_str(), data.data(), static_cast<int>(data.size()), r.left, r.top,
                       r.right, r.bottom);
    }

  private:
    // Gives the browser its turn; keys pressed meanwhile join the queue.
    void pause(const Vga& vga, int ms, bool wake_on_key) {
        if (ms >= kLongSleepMs || now_us() - last_present_us_ >= kFrameUs) present(vga, false);
        web_sleep(ms, wake_on_key ? 1 : 0);
        last_yield_us_ = now_us();
        polls_ = 0;
        for (int c = web_next_key(); c >= 0; c = web_next_key())
            host().post_key(static_cast<std::uint8_t>(c));
    }

    // Converts what changed since the last frame and hands it to the page.
    void present(const Vga& vga, bool force) {
        last_present_us_ = now_us();
        std::uint32_t lut[16];
        const bool dark = vga.mode != VideoMode::Graphics || !vga.display_on;
        const auto rgb = palette_rgb(vga);
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = dark ? 0 : rgb[static_cast<std::size_t>(i)];
            // ImageData's byte order, R first, on a little-endian machine.
            lut[i] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
        if (std::memcmp(lut, lut_, sizeof lut) != 0) {
            std::memcpy(lut_, lut, sizeof lut);
            full_ = true;
        }
        const std::uint32_t border = dark ? 0 : ega_to_rgb(vga.border);
        int y0 = kHeight, y1 = 0;
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* src = vga.screen.row(y);
            std::uint8_t* seen = shown_.data() + static_cast<std::size_t>(y) * kWidth;
            if (!full_ && std::memcmp(src, seen, kWidth) == 0) continue;
            if (y0 == kHeight) y0 = y;
            y1 = y + 1;
            std::memcpy(seen, src, kWidth);
            std::uint32_t* out = rgba_.data() + static_cast<std::size_t>(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) out[x] = lut[src[x] & 15];
        }
        full_ = false;
        if (y0 < y1 || border != border_ || force) {
            border_ = border;
            web_frame(y0 < y1 ? y0 : 0, y0 < y1 ? y1 : 0, static_cast<int>(border));
        }
    }

    Options options_;
    ScreenRect (*main_area_)();
    double start_ms_;
    std::vector<std::uint32_t> rgba_;  // the picture as the page shows it
    std::vector<std::uint8_t> shown_;  // the colour numbers rgba_ was made from
    std::uint32_t lut_[16] = {};
    std::uint32_t border_ = 0;
    bool full_ = true;
    unsigned tone_ = 0;
    int polls_ = 0;
    std::uint64_t last_yield_us_ = 0;
    std::uint64_t last_present_us_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_web_backend(const Options& options, ScreenRect (*main_area)()) {
    return std::make_unique<WebBackend>(options, main_area);
}

}  // namespace platform
