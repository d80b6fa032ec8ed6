// The session of a run: every input that decided it (the keys, the pace
// changes, the clock's jumps, a quit), with the run's settings, kept as
// the run goes so that --replay can play it again. Window and page runs
// keep it in memory (Ctrl+F9 saves it); --session FILE writes it whole at
// every key and at the end. The file's format: platform/present/session_file.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/core.hpp"
#include "platform/present/session_file.hpp"

namespace platform::session {

// Keeps this run's session from now on: its settings, the program's
// arguments (args without argv[0]) and the kind of its clock.
void start(const Options& options, const std::vector<std::string>& args, bool virtual_clock);
bool keeping();

// What the run took in at `at` of its clock.
void key(std::uint64_t at, std::uint8_t code);
void pace(std::uint64_t at, double pace);
void jump(std::uint64_t from, std::uint64_t to);
void quit(std::uint64_t at);
// A key of the --keys script, typed now: into the keyboard, and kept.
void typed(std::uint64_t at, std::uint8_t code);
// The program seeded its random generator with this state.
void seeded(std::uint32_t state);
// Something that happened now beside the inputs ("screenshot NAME").
void note(const std::string& text);

// At the exit: the session's end, and its file written. False (said on
// standard error) when the file could not be written.
bool finish();

// The session so far as its file's text (the page's download and link),
// or empty when none is kept.
std::string text_so_far();

// The session so far, as belvo-YYYYMMDD-HHMMSS.belvo in the documents
// folder: the file's name, or empty with the reason.
std::string save_copy(std::string& error);

// --session's file cannot be written at all (a folder, a loop of links):
// the reason, or empty.
std::string check_path(const std::string& path);

// Reads --replay's file: empty when it is a session, else one line naming
// the file, the line and what is wrong.
std::string load(const std::string& path, Session& session);

}  // namespace platform::session
