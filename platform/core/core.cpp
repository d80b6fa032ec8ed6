#include "platform/core/core.hpp"

#include <atomic>
#include <cstdio>
#include <deque>

#include "platform/core/autotype.hpp"
#include "platform/core/core_internal.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/session.hpp"
#include "platform/dos/console.hpp"

namespace platform {
namespace {

constexpr int kStuck = 70;

// The backend of a machine nobody watches: a VGA whose clock stands still
// and whose keyboard stays empty. Tests of single routines run on it.
class NullBackend final : public Backend {
  public:
    int display_code() override { return 8; }
    bool begin_graphics(std::string&) override { return true; }
    void end_graphics() override {}
    std::uint64_t now_us() override { return 0; }
    void service() override {}
    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        if (wake_on_key && deadline_us == kForever && !host().key_waiting() &&
            !host().quit_requested())
            host().fail(kStuck, "waiting for a key, and no backend is installed to bring one");
    }
    void idle() override {}
    void speaker(unsigned) override {}
    void shutdown(int) override {}
};

Options g_options;
std::deque<std::uint8_t> g_keys;
// Set from signal handlers: nothing but a lock-free store happens there.
std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The run's phase. The title screen ends when the program, polling while
// the title shows, finds a key; the screen is built until the display
// comes on again after that key was read.
Phase g_phase = Phase::TitleScreen;
ScreenArea g_main_window;  // the whole screen until the program says
ProgramStatus (*g_status)() = nullptr;
RecordingHooks g_recording;
bool g_title_showing = false;
bool g_title_key_read = false;

class CoreHost final : public Host {
  public:
    const Vga& vga() const override { return platform::vga(); }
    void post_key(std::uint8_t code) override { platform::post_key(code); }
    void post_quit() override { platform::post_quit(); }
    bool key_waiting() const override { return core::has_key(); }
    bool quit_requested() const override { return platform::quit_requested(); }
    Phase phase() const override { return g_phase; }
    ShowSettings show() const override { return show_settings(); }
    ProgramStatus status() const override { return g_status ? g_status() : ProgramStatus{}; }
    double pace() const override { return pacing::speed(); }
    void set_pace(double pace) override { pacing::set_speed(pace); }
    std::string save_screenshot(std::string& error) override {
        return core::save_screenshot(error);
    }
    bool recording() const override { return g_recording.recording && g_recording.recording(); }
    void toggle_recording(std::string& message) override {
        if (g_recording.toggle)
            g_recording.toggle(message);
        else
            message = "No recording in this build";
    }
    void fail(int status, const std::string& reason) override {
        if (!core::exiting()) end_run(status, reason);
        std::fflush(stdout);
        std::fprintf(stderr, "belvo: %s\n", reason.c_str());
        core::fail_exit(status);
    }
};

CoreHost g_host;
std::unique_ptr<Backend> g_backend;

void install(std::unique_ptr<Backend> backend) {
    g_backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
    g_backend->attach(g_host);
    pacing::use_virtual_clock(g_backend->virtual_clock());
    pacing::reset();
    core::start_clock();
}

}  // namespace

const Options& options() {
    return g_options;
}
void set_options(const Options& options) {
    g_options = options;
}

void set_backend(std::unique_ptr<Backend> backend) {
    install(std::move(backend));
}

Backend& backend() {
    if (!g_backend) install(nullptr);
    return *g_backend;
}

void post_key(std::uint8_t code) {
    g_keys.push_back(code);
}
void post_quit() {
    g_quit.store(true);
}
bool quit_requested() {
    return g_quit.load();
}
void drop_keys() {
    g_keys.clear();
}

Phase phase() {
    return g_phase;
}

void set_main_window(const ScreenArea& area) {
    g_main_window = area;
}

void set_status_source(ProgramStatus (*source)()) {
    g_status = source;
}

void set_recording_hooks(const RecordingHooks& hooks) {
    g_recording = hooks;
}

ShowSettings show_settings() {
    ShowSettings s;
    if (g_options.picture_only) s.area = g_main_window;
    const std::string& v = g_options.scaling;
    s.scaling = v == "integer"   ? ScalingChoice::Integer
                : v == "sharp"   ? ScalingChoice::Sharp
                : v == "nearest" ? ScalingChoice::Nearest
                                 : ScalingChoice::Auto;
    return s;
}

[[noreturn]] void end_run(int status, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "belvo: %s\n", reason.c_str());
    std::fflush(stderr);
    dos::exit(status);
}

void reset() {
    g_keys.clear();
    g_quit.store(false);
    g_phase = Phase::TitleScreen;
    g_title_showing = false;
    g_title_key_read = false;
    core::reset_console();
    pacing::reset();
    autotype::start({});
    session::reset();
    static const Vga fresh{};
    vga() = fresh;
}

namespace core {

bool has_key() {
    return !g_keys.empty();
}

std::uint8_t pop_key() {
    const std::uint8_t c = g_keys.front();
    g_keys.pop_front();
    return c;
}

void display_turned_on() {
    if (g_phase == Phase::TitleScreen && !g_title_showing) {
        g_title_showing = true;
        // Nobody can press a key for a screensaver: the title goes at once.
        if (g_options.screensaver) post_key('\r');
    } else if (g_phase == Phase::BuildingScreen && g_title_key_read) {
        g_phase = Phase::Running;
        if (g_options.symmetry) post_key(static_cast<std::uint8_t>('0' + *g_options.symmetry));
    }
}

void key_seen() {
    if (g_phase == Phase::TitleScreen && g_title_showing) g_phase = Phase::BuildingScreen;
}

void key_read() {
    if (g_phase == Phase::BuildingScreen) g_title_key_read = true;
}

}  // namespace core

}  // namespace platform
