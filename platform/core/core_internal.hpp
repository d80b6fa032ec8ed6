// What the platform core's own modules share and nobody else uses.
#pragma once

#include <cstdint>
#include <string>

namespace platform::core {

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
void serve();

// The terminal's size in character cells (80 x 25 when not a terminal).
void text_size(int& width, int& height);

// Console state between calls (poll streaks, a pending quit) back to start.
void reset_console();

// A requested output could not be written at the exit: a run that would
// have ended with status 0 ends with this status instead.
void fail_exit(int status);
// The screen as shown, as belvo-YYYYMMDD-HHMMSS.png in the pictures folder
// (xdg-user-dir PICTURES, else the home folder): its path, or empty with
// the reason.
std::string save_screenshot(std::string& error);

// True once the exit has begun (the backend is shutting down).
bool exiting();

// Flushes standard output; false, said once on standard error, when what
// was printed could not be written.
bool flush_stdout();

// The user's shell while it runs, else 0 (async-signal-safe).
int shell_pid();

}  // namespace platform::core
