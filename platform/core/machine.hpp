// The emulated PC's state, all of it in one object, and what the core's own
// modules and the DOS services share of the core and nobody else uses.
//
// Every field starts at its default member initializer, written there once;
// platform::reset() (core.hpp) puts them all back there. The machine is
// built before main in zeroed storage (the VGA would be a 300 kB image in
// the program file otherwise), at a fixed address: the per-call paths
// (putpixel, getpixel, pacing::charge, trace::on, kbhit) reach it without
// a load of its address.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/bgi/raster.hpp"
#include "platform/core/core.hpp"
#include "platform/present/keyscript.hpp"
#include "platform/present/session_file.hpp"

namespace platform {

class FileWriter;

// What lives outside the machine, and why:
// - The signal handlers' state (core/run.cpp: the signal count, the terminal's
//   streams, /dev/null; files/file_writer.cpp: the files half written, the
//   stand-ins for closed standard streams): a handler reaches only what it
//   finds at a fixed place, and the process's descriptors outlast any reset.
// - The end watch (core/end_watch.cpp): atomics and a semaphore its thread
//   and the signal handlers share; the thread, once started, watches the
//   process to its end.
// - The Xlib callbacks' state (backends/x11: the lost display's connections
//   and messages, the screensaver's error flags): Xlib calls its error
//   handlers with no pointer of ours.
// - The host backends are attached to (core/core.cpp): it keeps no state,
//   it answers from the machine; and the machine is built in the file
//   writer's library, which cannot reach the core's code a host runs.
// - The recording (the hooks in core/core.cpp, the switch in platform/main.cpp):
//   the entry point's, installed once per process.
// - Constant tables and scratch memory: the fonts and their overhangs, the
//   key and option tables, the fill patterns, the raster's memset and memcpy
//   pointers and its work buffers (nothing kept from call to call), the
//   fresh VGA reset() copies, ctime's text (the C library returns a static
//   buffer, and the program reads it as such).

struct Machine {
    // Not constexpr, so that it is built at start-up in zeroed storage.
    Machine();

    // What every library call reads comes first.

    // The drawing budget (pacing.cpp).
    struct Pacing {
        // Unsettled work is settled at this much, in picoseconds at the
        // default pace: about a millisecond of the clock.
        std::uint64_t settle_ps = 1000000000;
        double speed = 1.0;
        bool virtual_clock = false;
        bool settling = false;
        // What a new backend's clock starts from.
        struct Ledger {
            // Work charged and not yet settled, in picoseconds at the
            // default pace; work settled.
            std::uint64_t debt_ps = 0;
            std::uint64_t settled_ps = 0;
            int files_writing = 0;
            double budget_us = 0;
            bool budget_valid = false;
        } ledger;
    } pacing;

    // The call trace (trace.cpp).
    struct Trace {
        bool active = false;  // anything records: asked before every traced call
        std::vector<std::string>* sink = nullptr;
        // Replaces its file at the end of the run.
        std::unique_ptr<FileWriter> file;
        bool to_file = false;
        std::string path;
    } trace;

    // The graphics library's drawing state (graphics.cpp).
    struct Graphics {
        raster::DrawState draw;
        // putpixel's view of `draw`, kept in step with it by graphics.cpp:
        // the viewport origin and the clip rectangle, as unsigned offsets so
        // one compare per axis tests both sides (wrap-around makes the test
        // exact).
        struct PixelClip {
            unsigned ox = 0, oy = 0;                                  // viewport origin
            unsigned left = 0, top = 0;                               // clip rectangle's corner
            unsigned w = kWholeScreen.w - 1, h = kWholeScreen.h - 1;  // its size minus one
        } pclip;
        // What graphresult() reports next and the mode getgraphmode() says:
        // grOk and VGAHI at the start.
        static constexpr int kOk = 0, kVgaHi = 2;
        int result = kOk;
        int mode = kVgaHi;
    } graphics;

    // Set from signal handlers: nothing but lock-free stores and loads happen
    // there. Atomics cannot be assigned: reset() stores their start values.
    std::atomic<bool> quit{false};
    std::atomic<int> shell_pid{0};  // the user's shell while it runs

    // The options, the backend, the key queue and the run's phase.
    struct Core {
        Options options;
        // Null until first asked for: then the do-nothing backend.
        std::unique_ptr<Backend> backend;
        // Keys waiting are keys[next_key..].
        std::vector<std::uint8_t> keys;
        std::size_t next_key = 0;
        // The title screen ends when the program, polling while the title
        // shows, finds a key; the screen is built until the display comes on
        // again after that key was read.
        Phase phase = Phase::TitleScreen;
        bool title_showing = false;
        bool title_key_read = false;
        // The wall-clock second the backend's clock started at.
        std::int64_t epoch = 0;
        // What the entry point tells the core once per run: where the
        // program's main window is (the whole screen until it says), how to
        // read what the program is doing, and what to say as the run starts.
        Rect main_window = kWholeScreen;
        ProgramStatus (*status)() = nullptr;
        std::string start_notice;
    } core;

    // The console between calls: polls, a pending quit, the exit, the text
    // screen as the program set it.
    struct Console {
        // Empty polls in a row, and the work mark of the last poll.
        int empty_polls = 0;
        std::uint64_t last_poll_mark = UINT64_MAX;
        // A quit request was seen, at this backend time.
        bool quit_seen = false;
        std::uint64_t quit_at = 0;
        // After the ESC of a quit request has been read, the next poll finds
        // the keyboard empty once, so that loops discarding waiting keys end.
        bool quit_read = false;
        // The status an output failure at the exit replaces 0 with.
        int fail_status = 0;
        bool exiting = false;
        int exit_status = 0;  // what the exit under way ends with
        // Standard output failed (errno), and was reported.
        int stdout_errno = 0;
        bool stdout_reported = false;
        // What the program set of the text screen; the terminal is left alone.
        struct Text {
            int left = 1, top = 1, right = 0, bottom = 0;  // right/bottom 0: whole screen
            int attribute = 7;
            int mode = 3;  // C80
            int curx = 1, cury = 1;
        } text;
    } console;

    // --keys, --timeout and --png played by the core (script.cpp).
    struct Script {
        bool playing = false;
        std::vector<ScriptedKey> keys;
        std::size_t next = 0;
        std::uint64_t start = 0;
        std::uint64_t end = kForever;  // backend time the run ends at
        std::optional<double> timeout_s;
        bool armed = false;  // to play once graphics begin
        std::unique_ptr<Vga> last_graphics;
    } script;

    // The run's own clock (clock.cpp).
    struct Clock {
        // Backend: the backend's virtual clock is the run's. Real: the run's
        // clock keeps step with the backend's real one. Replay: a session's
        // events move it.
        enum class Mode { Backend, Real, Replay };
        Mode mode = Mode::Backend;
        std::uint64_t now = 0;      // Real, Replay: the run's time
        std::int64_t offset = 0;    // Real: backend time less the run's
        std::uint64_t checked = 0;  // the run's time at the last look for lateness
        bool checked_once = false;
        // Real: what came from the host since the clock last moved.
        std::vector<std::uint8_t> pending;
        std::optional<double> pending_pace;
        bool quit = false;           // the quit the program sees
        bool user_keys_off = false;  // a replay's keys, or none: the user's are not taken
        // Replay: the session, the next event, and the real time it keeps.
        std::shared_ptr<const Session> replay;
        std::size_t next = 0;
        double replay_speed = 1;
        std::uint64_t anchor_real = 0, anchor_run = 0;
        bool replay_virtual = false;  // the backend's clock is virtual too
        std::string ended_notice;
        unsigned notices = 0;
    } clock;

    // The session being kept (session.cpp).
    struct Recording {
        bool on = false;
        Session session;
        std::vector<SessionNote> notes;
        std::string path;  // --session
        bool at_end_only = false;  // a pipe or a device
        bool write_failed = false;
    } recording;

    // The keys typed on their own (autotype.cpp): `+`, `M` and `C`.
    struct Autotype {
        struct Timer {
            std::uint64_t period_us = 0;  // 0: never
            std::uint64_t next_us = kForever;
            std::uint8_t key = 0;
        };
        bool on = false;       // any timer has a period
        bool started = false;  // the first tick in the Running phase sets the times
        Timer timers[3] = {{0, kForever, '+'}, {0, kForever, 'M'}, {0, kForever, 'C'}};
    } autotype;

    // The C library's random generator: before any srand it behaves as
    // after srand(1).
    struct Clib {
        std::uint32_t rand_state = 1;
    } clib;

    // Kept below the machine, in the files library that belvo-pic links
    // without the core: the fault rules (platform/files/faults.cpp) and
    // where the file writer hears of a quit request (FileWriter::hear_quit).
    // The display hardware, last: the rest of the machine stays together.
    Vga vga;
};

extern Machine g_machine;

// The one VGA of the machine.
inline Vga& vga() {
    return g_machine.vga;
}

// The key queue.
bool has_key();
std::uint8_t pop_key();

// The wall-clock second the backend's clock started at (--epoch or now).
void start_clock();
std::int64_t epoch();

// What moves the run's phase on: the display was turned on (BIOS refresh
// on); the keyboard was found with a key waiting; a key was read.
void display_turned_on();
void key_seen();
void key_read();

// Services the backend and enforces a quit request; every console call
// starts with it.
void service();

// The terminal's size in character cells (80 x 25 when not a terminal).
void text_size(int& width, int& height);

// A requested output could not be written at the exit: a run that would
// have ended with status 0 ends with this status instead.
void fail_exit(int status);
// True once the exit has begun (the backend is shutting down).
bool exiting();

// Ends the program with this exit status: what was printed goes out, the
// backend shuts down, the --png picture and the trace are written. It
// unwinds to the process entry by throwing ProcessExit, so that a test
// running the program in-process gets the status back.
struct ProcessExit {
    int status;
};
[[noreturn]] void exit_process(int status);

// The run ends at once without its display (Host::end_without_display):
// the recording, the --png picture and the trace are kept, a file half
// written is removed, and the process ends with status (negative: the
// quit's 0 or the exit's under way, an output failure as at the exit).
[[noreturn]] void end_without_display(int status);

// Flushes standard output; false, said once on standard error, when what
// was printed could not be written.
// The screen as shown, as belvo-YYYYMMDD-HHMMSS.png in the pictures folder
// (xdg-user-dir PICTURES, else the home folder): its path, or empty with
// the reason.
std::string save_screenshot(std::string& error);

bool flush_stdout();

// The user's shell while it runs, else 0 (async-signal-safe).
int shell_pid();

}  // namespace platform
