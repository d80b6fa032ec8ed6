/*
 * Ties the program to its backend through the shared g_machine. install() puts a backend in place,
 * attaches it to the one CoreHost and starts the clocks; the backend then reports keys and quits
 * through that host, while service() runs the backend, the script and the automatic typing, and
 * enforces a quit. Runs end in exit_process(), which flushes, shuts the backend down, finishes the
 * output files and throws ProcessExit, or in end_without_display(), which does a shorter form of
 * this and leaves by _exit. Options have to be set before the backend, since installing it reads
 * the epoch from them.
 */
#include "platform/core/core.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/core/autotype.hpp"
#include "platform/core/clock.hpp"
#include "platform/core/end_watch.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/options.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/script.hpp"
#include "platform/core/session.hpp"
#include "platform/core/settings.hpp"
#include "platform/core/trace.hpp"
#include "platform/files/faults.hpp"
#include "platform/files/file_writer.hpp"

namespace platform {
namespace {

// The exit status of a run that waits for a key nobody can bring.
constexpr int kStuck = 70;
// A quit request not obeyed within this much backend time ends the run;
// with the backends' waits waking every 100 ms, the run is over within
// half a second.
constexpr std::uint64_t kQuitGraceUs = 400000;

// A signal handler may only touch atomics that take no lock: the handler could have interrupted
// the very thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The backend of a machine nobody watches: a VGA whose clock stands still
// and whose keyboard stays empty. Tests of single routines run on it.
class NullBackend final : public Backend {
  public:
    int display_code() override { return 8; }
    bool begin_graphics(std::string&) override { return true; }
    void end_graphics() override {}
    std::uint64_t now_us() override { return 0; }
    void service() override {}
    // Timed waits return at once, with the clock still at 0. Only an endless wait for a key, with
    // none waiting and no quit requested, ends the run, since it could never finish.
    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        if (wake_on_key && deadline_us == kForever && !host().key_waiting() &&
            !host().quit_requested())
            host().fail(kStuck, "waiting for a key, and no backend is installed to bring one");
    }
    void idle() override {}
    void speaker(unsigned) override {}
    void shutdown(int) override {}
};

// The recording, where the entry point has one.
Recorder* g_recorder = nullptr;

// The recording as the host sees it: its starts and ends are noted in the
// session.
class NotedRecorder final : public Recorder {
  public:
    // Calls through g_recorder unchecked: CoreHost::recorder() hands this object out only while a
    // recorder is set, so a pointer to it must not be used after set_recorder(nullptr) or reset().
    bool recording() const override { return g_recorder->recording(); }
    Toggled toggle() override {
        Toggled t = g_recorder->toggle();
        if (t.ok) session::note((t.started ? "recording to " : "recording saved ") + t.name);
        return t;
    }
};
NotedRecorder g_noted_recorder;

// One object serves as both Host and Desktop. Keys from the backend go to clock::host_key() rather
// than straight into the queue, so the program meets them only when its clock moves. A quit sets
// the flag at once, and quit_requested() here reads that raw flag, whereas
// platform::quit_requested() asks the clock what the program may see.
class CoreHost final : public Host, public Desktop {
  public:
    const Vga& vga() const override { return platform::vga(); }
    void post_key(std::uint8_t code) override { clock::host_key(code); }
    void post_quit() override { platform::post_quit(); }
    bool key_waiting() const override { return clock::host_key_waiting(); }
    bool quit_requested() const override { return g_machine.quit.load(); }
    Phase phase() const override { return g_machine.core.phase; }
    ShowSettings show() const override { return show_settings(); }
    Desktop& desktop() override { return *this; }
    ProgramStatus status() const override {
        const auto source = g_machine.core.status;
        return source ? source() : ProgramStatus{};
    }
    double pace() const override { return clock::host_pace(); }
    void set_pace(double pace) override { clock::host_set_pace(pace); }
    std::string save_screenshot(std::string& error) override {
        std::string path = platform::save_screenshot(error);
        // Notes the file name alone: "/home/u/a.png" gives "a.png". Without a slash, rfind's npos
        // plus 1 wraps to 0 and the whole path is kept.
        if (!path.empty()) session::note("screenshot " + path.substr(path.rfind('/') + 1));
        return path;
    }
    Recorder* recorder() override { return g_recorder ? &g_noted_recorder : nullptr; }
    std::string save_session(std::string& error) override { return session::save_copy(error); }
    std::string notice(unsigned& count) const override { return clock::notice(count); }
    std::string start_notice() const override { return g_machine.core.start_notice; }
    // Before the exit has begun, end_run() throws and nothing below it runs. During the exit the
    // reason is only printed and the status kept, so that the shutdown under way can carry on to
    // its end.
    void fail(int status, const std::string& reason) override {
        if (!platform::exiting()) end_run(status, reason);
        std::fflush(stdout);
        std::fprintf(stderr, "belvo: %s\n", reason.c_str());
        platform::fail_exit(status);
    }
    void bound_display_waits(bool (*give_up)()) override { end_watch::watch(give_up); }
    [[noreturn]] void end_without_display(int status) override {
        platform::end_without_display(status);
    }
};

CoreHost g_host;

// The backend must be stored and attached before the clocks start on it. Replacing it destroys the
// previous backend, so references from backend() do not outlive this call.
void install(std::unique_ptr<Backend> backend) {
    std::unique_ptr<Backend>& b = g_machine.core.backend;
    b = backend ? std::move(backend) : std::make_unique<NullBackend>();
    b->attach(g_host);
    pacing::use_virtual_clock(b->virtual_clock());
    pacing::new_clock();
    clock::start(*b);
    platform::start_clock();
}

}  // namespace

const Options& options() {
    return g_machine.core.options;
}
void set_options(const Options& options) {
    g_machine.core.options = options;
}

void set_backend(std::unique_ptr<Backend> backend) {
    install(std::move(backend));
}

Backend& backend() {
    // Installs the do-nothing backend on first use, so callers get a valid reference even before
    // set_backend().
    if (!g_machine.core.backend) install(nullptr);
    return *g_machine.core.backend;
}

void post_key(std::uint8_t code) {
    g_machine.core.keys.push_back(code);
}
void post_quit() {
    g_machine.quit.store(true);
    // Starts the end watch's grace with status 0; a later nonzero status from exit_process() still
    // replaces it.
    end_watch::ending(0);
}
bool quit_requested() {
    return clock::quit_seen();
}
// The bytes and the read position go back together: a position left behind would hide the next
// keys posted.
void drop_keys() {
    g_machine.core.keys.clear();
    g_machine.core.next_key = 0;
}

Phase phase() {
    return g_machine.core.phase;
}

void set_main_window(const Rect& area) {
    g_machine.core.main_window = area;
}

void set_status_source(ProgramStatus (*source)()) {
    g_machine.core.status = source;
}

void set_recorder(Recorder* recorder) {
    g_recorder = recorder;
}

void set_start_notice(const std::string& notice) {
    g_machine.core.start_notice = notice;
}

DisplayOptions display_options(const Options& o) {
    DisplayOptions d;
    d.adapter = o.adapter;
    d.keys = o.keys;
    d.timeout_s = o.timeout_s;
    d.scale = o.scale;
    d.fullscreen = o.fullscreen;
    d.inhibit_screensaver = o.inhibit_screensaver;
    d.mute = o.mute;
    d.allow_flashing = o.allow_flashing;
    // The default settings path is worked out only when the run neither names a settings file nor
    // refuses one.
    d.may_greet = o.config.empty() && !o.no_config;
    if (d.may_greet)
        d.settings_file =
            default_settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    d.root = o.root;
    d.window_id = o.window_id;
    d.fps = o.fps;
    d.wallpaper = o.wallpaper;
    d.saver = o.saver;
    d.output = o.output;
    return d;
}

ShowSettings show_settings() {
    ShowSettings s;
    const Options& o = g_machine.core.options;
    if (o.picture_only) s.area = g_machine.core.main_window;
    const std::string& v = o.scaling;
    // Anything but the three names, the empty string included, gives Auto.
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
    exit_process(status);
}

// g_recorder lives outside the machine state and is cleared by hand. install() comes last because
// it reads the options and sets up core and clock state that the assignments above would wipe;
// with the options cleared, the epoch becomes the present time.
void reset() {
    Machine& m = g_machine;
    g_recorder = nullptr;
    m.quit.store(false);
    m.shell_pid.store(0);
    m.core = {};
    m.console = {};
    m.pacing = {};
    m.script = {};
    m.clock = {};
    m.recording = {};
    m.trace = {};
    reset_faults();
    m.graphics = {};
    m.clib = {};
    m.autotype = {};
    static const Vga fresh{};
    m.vga = fresh;
    install(nullptr);
}

bool has_key() {
    return g_machine.core.next_key < g_machine.core.keys.size();
}

// Needs has_key() to be true, as the index is not checked. Read bytes stay in the vector until the
// last is taken: with 0 and 72 queued, the first call returns 0 and moves next_key to 1, the
// second returns 72, finds next_key equal to the size 2 and empties the queue.
std::uint8_t pop_key() {
    Machine::Core& c = g_machine.core;
    const std::uint8_t code = c.keys[c.next_key++];
    if (c.next_key == c.keys.size()) drop_keys();
    return code;
}

void start_clock() {
    const auto& e = options().epoch;
    g_machine.core.epoch = e ? *e : static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t epoch() {
    return g_machine.core.epoch;
}

// The phase moves in a fixed order: the display turns on (title showing), key_seen() leads to
// BuildingScreen, key_read() marks the title's key as taken, and the next turning on of the
// display leads to Running. Calls out of that order change nothing.
void display_turned_on() {
    Machine::Core& c = g_machine.core;
    if (c.phase == Phase::TitleScreen && !c.title_showing) {
        c.title_showing = true;
        // Nobody can press a key for a screensaver: the title goes at once.
        if (c.options.screensaver || c.options.title_passes) post_key('\r');
    } else if (c.phase == Phase::BuildingScreen && c.title_key_read) {
        c.phase = Phase::Running;
        // Makes a single digit character, 4 becoming '4', so the value has to stay within 0 to 9.
        if (c.options.symmetry) post_key(static_cast<std::uint8_t>('0' + *c.options.symmetry));
    }
}

void key_seen() {
    Machine::Core& c = g_machine.core;
    if (c.phase == Phase::TitleScreen && c.title_showing) c.phase = Phase::BuildingScreen;
}

void key_read() {
    Machine::Core& c = g_machine.core;
    if (c.phase == Phase::BuildingScreen) c.title_key_read = true;
}

// The first call that sees the quit only notes the time; a later one ends the run once the grace
// has passed. Seen at 1000000 us, the quit is enforced from 1400000 us on. With a backend clock
// that stands still this never happens.
void service() {
    Backend& b = backend();
    clock::service(b);
    script::tick();
    autotype::tick(g_machine.core.phase);
    if (!quit_requested()) return;
    Machine::Console& con = g_machine.console;
    const std::uint64_t now = b.now_us();
    if (!con.quit_seen) {
        con.quit_seen = true;
        con.quit_at = now;
    } else if (now - con.quit_at >= kQuitGraceUs) {
        exit_process(0);
    }
}

// The defaults are written first and stand unless the terminal reports both sizes above zero. Each
// is capped at 255, so 300 columns are given as 255.
void text_size(int& width, int& height) {
    width = 80;
    height = 25;
    winsize ws{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
        ws.ws_row > 0) {
        width = ws.ws_col > 255 ? 255 : ws.ws_col;
        height = ws.ws_row > 255 ? 255 : ws.ws_row;
    }
}

// Ends nothing by itself: the status is kept until the exit picks it up, and a later call
// overwrites an earlier one.
void fail_exit(int status) {
    g_machine.console.fail_status = status;
}

bool exiting() {
    return g_machine.console.exiting;
}

// errno is saved at the failing flush, before other calls can change it. The stream's error flag
// stays set, so a write that failed earlier in the run also counts, and later calls go on
// returning false without a second message.
bool flush_stdout() {
    Machine::Console& con = g_machine.console;
    if (std::fflush(stdout) != 0) con.stdout_errno = errno ? errno : EIO;
    if (!std::ferror(stdout)) return true;
    if (!con.stdout_reported) {
        con.stdout_reported = true;
        std::fprintf(stderr, "belvo: cannot write standard output: %s\n",
                     std::strerror(con.stdout_errno ? con.stdout_errno : EIO));
        std::fflush(stderr);
    }
    return false;
}

int shell_pid() {
    return g_machine.shell_pid.load();
}

[[noreturn]] void exit_process(int status) {
    Machine::Console& con = g_machine.console;
    if (con.exiting) throw ProcessExit{status};  // from inside the shutdown
    con.exiting = true;
    // Kept for end_without_display(), which reports it when a quit cuts this exit short.
    con.exit_status = status;
    end_watch::ending(status);
    // Clears the flag however this function is left, also when the shutdown throws, so that a
    // following run in the same process can exit normally.
    struct Done {
        ~Done() { g_machine.console.exiting = false; }
    } done;
    // What was printed goes out before the window goes down.
    bool written = flush_stdout();
    Backend& b = backend();
    b.speaker(0);
    b.shutdown(status);
    end_watch::progress();
    script::write_picture();
    if (!session::finish()) fail_exit(kExitIoError);
    // Flushes again for whatever the steps since the first flush printed. The call stands before
    // && so that it runs even if the first flush failed.
    written = flush_stdout() && written;
    if (!written) fail_exit(kExitIoError);
    if (!trace::close()) fail_exit(kExitIoError);
    // Comes after every step that may call fail_exit(). A nonzero status is left alone, so the
    // run's own failure is not masked by a later write error.
    if (status == 0 && con.fail_status != 0) status = con.fail_status;
    end_watch::ending(status);
    throw ProcessExit{status};
}

// A negative status means a quit: it becomes the status of the exit under way, or 0 if none has
// begun. As _exit runs no destructors and flushes no streams, whatever must reach a file is
// written here explicitly.
[[noreturn]] void end_without_display(int status) {
    // Tells the watch thread that the run is finishing by itself; otherwise it could end the
    // process in the middle of the writes below.
    end_watch::finishing();
    const Machine::Console& con = g_machine.console;
    const bool quit = status < 0;
    if (quit) status = con.exiting ? con.exit_status : 0;
    try {
        backend().abandon();
        script::write_picture();
        session::finish();
        if (!flush_stdout()) fail_exit(kExitIoError);
        if (!trace::close()) fail_exit(kExitIoError);
    } catch (...) {
        // What could not be finished is removed below.
    }
    FileWriter::remove_unfinished();  // a picture save half written
    // Only a quit lets a failed output change the status: a status of 0 then becomes kExitIoError
    // if, say, the trace could not be closed. A status the caller gave is kept as it is.
    if (quit && status == 0 && con.fail_status != 0) status = con.fail_status;
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace platform
