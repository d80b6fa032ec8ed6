// The backend contract: everything a display, keyboard, clock and speaker
// must offer the platform, and everything the platform offers back. A
// backend includes this header and nothing else of the core.
//
// The platform installs one backend for the run (a do-nothing one until
// then) and hands it a Host. The backend presents host().vga() (palette
// applied, border colour, display blanking), posts keystrokes and quit
// requests, keeps time and sounds tones. The program never sees it.
//
// Backends: headless (virtual clock, scripted keys), SDL window, X11
// screensaver, Wayland layer-shell surfaces (wallpaper, saver), browser.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bgi/geometry.hpp"
#include "platform/bgi/vga.hpp"

namespace platform {

inline constexpr std::uint64_t kForever = UINT64_MAX;
inline constexpr std::uint64_t kStartNoticeUs = 10000000;

// How a backend shows the screen: which part, and how it is scaled.
// Auto: whole multiples where the output is one, else sharp.
enum class ScalingChoice { Auto, Integer, Sharp, Nearest };
struct ShowSettings {
    Rect area = kWholeScreen;  // the whole screen, or the main window's picture alone
    ScalingChoice scaling = ScalingChoice::Auto;
};

// What a backend is told of the command line.
struct DisplayOptions {
    // The headless backend: the display combination code it reports, its
    // key script (--keys) and the virtual seconds after which it ends the run.
    int adapter = 8;
    std::string keys;
    double timeout_s = 600;
    // The window.
    int scale = 0;  // 0: the largest that fits
    bool fullscreen = false;
    bool inhibit_screensaver = false;  // also while windowed
    bool mute = false;
    // The backends that show pixels: changes quick enough to flash are shown
    // as they come, without the presenter's flash guard.
    bool allow_flashing = false;
    // A first start, when the window says once where the host keys are: no
    // settings file was named or refused, and settings_file does not exist.
    bool may_greet = false;
    std::string settings_file;
    // The screensaver: the (virtual) root window, or the window of this id;
    // frames a second and CPU load in a corner.
    bool root = false;
    unsigned long window_id = 0;
    bool fps = false;
    // The desktop's own screensaver runs: a wallpaper behind the windows, or
    // a saver over them that the first key, click or motion ends (after a
    // second's grace); on the output named alone, or on every output.
    bool wallpaper = false;
    bool saver = false;
    std::string output;
};

// What the program is doing, for a host's overlay and window title.
struct ProgramStatus {
    int shape = 0;             // 1..45, 0 before the first pass
    const char* routine = "";  // the generator drawing it ("ellipses8")
    bool locked = false;       // the shape stays (L, O, a shape argument)
    int symmetry = 4;          // 0, 2, 4 or 8
    bool xor_mode = false;     // W
    bool paused = false;       // P
};

// Where the run stands: the title screen shows until a key is seen, then
// the screen is built, then the patterns run (until the exit).
enum class Phase { TitleScreen, BuildingScreen, Running };

// A recording of the run as an animated GIF that the user starts and
// stops (F9), where the build has one.
class Recorder {
  public:
    virtual bool recording() const = 0;
    // What a toggle did: stopped the recording (ok: its file is in place),
    // or started one in a new file of the videos folder (ok: it runs). The
    // file's name without its folder; the reason when not ok, which the
    // recorder has also said on standard error.
    struct Toggled {
        bool started = false;
        bool ok = false;
        std::string name;
        std::string error;
    };
    virtual Toggled toggle() = 0;

  protected:
    ~Recorder() = default;
};

// The features a desktop backend offers its user on top of the picture
// (the window and the page: platform/present/host_features.hpp turns them
// into keys, buttons, an overlay and a title).
class Desktop {
  public:
    virtual ProgramStatus status() const = 0;
    // The drawing pace: 0.1 .. 1024 times a period PC, 0 as fast as possible.
    virtual double pace() const = 0;
    virtual void set_pace(double pace) = 0;
    // The screen as the VGA shows it (640 x 480, palette applied) as a PNG in
    // the pictures folder: the file's name, or empty with the reason.
    virtual std::string save_screenshot(std::string& error) = 0;
    // The run's recorder, or null where the build has none.
    virtual Recorder* recorder() = 0;
    // A notice for the user at the start of the run (the settings file's
    // lines that were left out), lines separated by '\n'; empty for none.
    // A backend shows it for kStartNoticeUs where it shows text.
    virtual std::string start_notice() const = 0;
    // The session so far as a file of the documents folder (Ctrl+F9): the
    // file's name, or empty with the reason.
    virtual std::string save_session(std::string& error) {
        error = "no session is kept";
        return {};
    }
    // The run's latest notice for the user (a replay that ended), and how
    // many there have been: a new count is a new notice to show.
    virtual std::string notice(unsigned& count) const {
        count = 0;
        return {};
    }

  protected:
    ~Desktop() = default;
};

// The platform's side, as every backend sees it.
class Host {
  public:
    // The machine's VGA: what to present.
    virtual const Vga& vga() const = 0;
    // A keystroke byte arrived (extended keys post 0, then the scan code).
    virtual void post_key(std::uint8_t code) = 0;
    // The user asked to quit (window closed, a signal). Async-signal-safe.
    virtual void post_quit() = 0;
    virtual bool key_waiting() const = 0;
    virtual bool quit_requested() const = 0;
    virtual Phase phase() const = 0;
    virtual ShowSettings show() const = 0;
    // What a backend with a user in front of it may offer besides.
    virtual Desktop& desktop() = 0;
    // The run cannot go on (or an output could not be written at the exit):
    // one line on standard error and this exit status. During the run it
    // does not return; during shutdown() it sets the status and returns.
    virtual void fail(int status, const std::string& reason) = 0;
    // Once the run starts to end, a display that stops answering gets a
    // grace, then give_up (called on a thread of its own) makes its waits
    // fail, and the run ends through end_without_display. give_up returns
    // false when there is no display left to give up.
    virtual void bound_display_waits(bool (*give_up)()) = 0;
    // The display cannot be used any more (it went away, or stopped
    // answering): keeps what the run was writing that needs no display (the
    // recording through Backend::abandon, the --png picture, the trace) and
    // ends the process with status, or with the run's own (a quit's 0, the
    // exit's under way) when status is negative. Calls the backend only
    // through abandon().
    [[noreturn]] virtual void end_without_display(int status) = 0;

  protected:
    ~Host() = default;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Called once when the backend is installed; the host outlives it.
    void attach(Host& host) {
        host_ = &host;
        attached();
    }

    // A virtual clock moves only when the platform waits: drawing at full
    // speed still advances it at the default pace.
    virtual bool virtual_clock() const { return false; }

    // The display combination code a VGA BIOS reports: 8 for a VGA with a
    // colour display, 0 when there is no display at all.
    virtual int display_code() = 0;
    // When display_code() is not a VGA: one line naming the cause.
    virtual std::string no_display_reason() { return {}; }

    // Graphics mode begins (initgraph, setgraphmode) or ends (closegraph,
    // restorecrtmode). begin_graphics returns false with a reason on failure.
    virtual bool begin_graphics(std::string& error) = 0;
    virtual void end_graphics() = 0;

    // Microseconds since the backend started, on its own clock.
    virtual std::uint64_t now_us() = 0;

    // Called often from inside the program's own calls: take input events,
    // present a frame when one is due. Never blocks.
    virtual void service() = 0;

    // Lets time pass until deadline_us (on now_us's clock), servicing
    // meanwhile. With wake_on_key it returns as soon as a key or a quit
    // request is posted.
    virtual void wait_until(std::uint64_t deadline_us, bool wake_on_key) = 0;

    // The program busy-polls the keyboard with nothing drawn in between:
    // block until a key arrives or about a frame has passed.
    virtual void idle() = 0;

    // Speaker: a square wave at hz; 0 silences it.
    virtual void speaker(unsigned hz) = 0;

    // The program ends with this status: last frame, audio, window down.
    virtual void shutdown(int status) = 0;

    // The run ends without the display (see Host::end_without_display):
    // finish what needs none, calling no display library again.
    virtual void abandon() {}

    // The program's shell runs in the terminal Belvo was started from (or
    // has ended): a backend may say so in its window.
    virtual void shell(bool running) { (void)running; }

    // The program wrote and closed a file (the picture file): a backend
    // without a file system of its own may hand it on to the user.
    virtual void file_saved(const std::string& path) { (void)path; }

  protected:
    Host& host() const { return *host_; }
    // The host is there from now on.
    virtual void attached() {}

  private:
    Host* host_ = nullptr;
};

}  // namespace platform
