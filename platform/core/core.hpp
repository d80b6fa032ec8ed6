// The platform core: owns the backend, the key queue, the pacing clock and
// the run's options. Backends post keys and quit requests here; the
// console, timer and speaker services are built on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.hpp"

namespace platform {

struct Options {
    bool headless = false;
    std::string keys;                   // --keys script
    std::optional<unsigned> seed;       // --seed: replaces the clock's low 16 bits
    std::optional<std::int64_t> epoch;  // --epoch: the clock's start
    std::string png;                    // --png FILE at exit (the core writes it)
    std::string trace;                  // --trace FILE (or BELVO_TRACE)
    double timeout_s = 600;             // --timeout (headless: virtual, 600 unless given)
    int adapter = 8;                    // --adapter display combination code (headless)
    double speed = 1.0;                 // --speed; 0 = max
    int scale = 0;                      // --scale (0: largest that fits)
    bool fullscreen = false;
    bool inhibit_screensaver = false;  // --inhibit-screensaver: also while windowed
    bool mute = false;
    // Screensaver: draw into a foreign X window (--root, --window-id or
    // XSCREENSAVER_WINDOW) with no title screen, no sound and no keys.
    bool screensaver = false;
    bool root = false;            // --root: the (virtual) root window
    unsigned long window_id = 0;  // --window-id, or XSCREENSAVER_WINDOW
    bool fps = false;             // --fps: frames a second and CPU load in a corner
    // --wallpaper and --saver: screensaver runs of the desktop's own, on a
    // Wayland compositor's outputs (or the X root, an X window of ours);
    // --output NAME: that output alone.
    bool wallpaper = false;
    bool saver = false;
    std::string output;
    std::optional<int> symmetry;  // --symmetry 0|2|4|8: typed after start-up
    std::string scaling;          // --scaling integer|sharp|nearest; empty: as fits best
    bool picture_only = false;    // --picture-only: the main window's picture alone
    std::string record;           // --record FILE.gif
    double record_fps = 10;       // --record-fps
    double record_speedup = 1;    // --record-speedup
    double cycle_colours_s = 0;   // --cycle-colours: type + this often (0: never)
    double mix_every_s = 0;       // --mix-every: type M
    double wipe_every_min = 0;    // --wipe-every: type C (minutes)
    bool allow_flashing = false;  // --allow-flashing: no flash guard
    std::string config;           // --config FILE: the settings file to read
    bool no_config = false;       // --no-config: read none
    std::string session;          // --session FILE: keep the session there
    std::string replay;           // --replay FILE: play a session
    bool title_passes = false;    // the title screen passes by itself (a screensaver's replay)
};

const Options& options();
// What the backends are told of them.
DisplayOptions display_options(const Options& options);
void set_options(const Options& options);

// Installs the backend every service goes through; null puts back the
// do-nothing backend the machine starts with (a VGA nobody watches, whose
// clock stands still).
void set_backend(std::unique_ptr<Backend> backend);
Backend& backend();

// From backends: a keystroke byte arrived (extended keys post 0 then the
// scan code); the user asked to quit (window closed, SIGINT, SIGTERM).
void post_key(std::uint8_t code);
void post_quit();
bool quit_requested();

// Where the run stands (title screen, building the screen, running).
Phase phase();

// The program's main window on the screen, which --picture-only shows
// alone; and how backends show the screen, from the options.
void set_main_window(const Rect& area);
ShowSettings show_settings();

// What the program is doing, as the entry point reads it from the program.
void set_status_source(ProgramStatus (*source)());

// The run's recorder (Desktop::recorder), where the entry point makes one
// with the backend; it lives as long as the backend. Null: none.
void set_recorder(Recorder* recorder);

// The run's start-up notice for the backends (Desktop::start_notice).
void set_start_notice(const std::string& notice);

// Drops every queued key (the shell drops what is typed into the window).
void drop_keys();

// Ends the run from the platform side (headless: no key will come, the
// timeout passed) with a one-line reason on standard error.
[[noreturn]] void end_run(int status, const std::string& reason);

// The whole machine back to its start (tests, the next in-process run):
// every field of the machine state (machine.hpp), the options, and the
// do-nothing backend in place.
void reset();

}  // namespace platform
