/*
 * Gathers the inputs of a run into one record in the machine's state and turns it into text
 * through format_session. start clears the record and switches it on; from then on the input calls
 * append events, and notes go to a list of their own. Keys and quits also rewrite the --session
 * file, while pace changes and jumps wait for the next write. finish writes the file with the end
 * time and switches the record off, so it has to come last.
 */
#include "platform/core/session.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/clock.hpp"
#include "platform/core/machine.hpp"
#include "platform/files/file_writer.hpp"
#include "platform/files/small_file.hpp"
#include "platform/files/user_dirs.hpp"
#include "platform/present/shown.hpp"

namespace platform::session {

namespace {

constexpr Machine::Recording& g_rec = g_machine.recording;

// Now, or the last event's time should the clock not have moved.
std::uint64_t end_time() {
    const std::uint64_t now = clock::now();
    const std::vector<ScriptEvent>& e = g_rec.session.events;
    // The later of the two times, so the end never lies before the last event: with an event at
    // 5000 and the clock at 4000 the session ends at 5000.
    return e.empty() || e.back().at_us <= now ? now : e.back().at_us;
}

// pace, jump and quit rely on this test and make none of their own.
void add(const ScriptEvent& e) {
    if (g_rec.on) g_rec.session.events.push_back(e);
}

// The whole file in place of the old one; false with the reason.
bool write_file(const std::string& path, const std::string& text, std::string& error) {
    FileWriter w;
    if (!w.open(path) || !w.write(text.data(), text.size()) || !w.commit()) {
        error = w.reason();
        return false;
    }
    return true;
}

// --session's file as the session stands; said once when it fails.
bool write_session(bool at_end) {
    // Having nothing to write counts as success, so finish returns true for a session kept only in
    // memory.
    if (!g_rec.on || g_rec.path.empty() || (!at_end && g_rec.at_end_only)) return true;
    // The end time goes into a copy; the live record stays open and can take more events.
    Session s = g_rec.session;
    if (at_end) s.end_us = end_time();
    std::string error;
    if (write_file(g_rec.path, format_session(s, g_rec.notes), error)) return true;
    // Later writes are still tried and still return false; only the message is held back.
    if (!g_rec.write_failed)
        std::fprintf(stderr, "belvo: cannot write the session file %s: %s\n",
                     shown(g_rec.path, 0).c_str(), error.c_str());
    g_rec.write_failed = true;
    return false;
}

}  // namespace

void start(const Options& o, const std::vector<std::string>& args, bool virtual_clock) {
    // Drops the events, notes and write_failed flag of an earlier session.
    g_rec = {};
    g_rec.on = true;
    g_rec.path = o.session;
    // A pipe or a device is written to once, at the end.
    struct stat st {};
    // A name that does not exist yet fails stat and so counts as an ordinary file, rewritten as
    // the run goes.
    g_rec.at_end_only =
        !o.session.empty() && ::stat(o.session.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    SessionHeader& h = g_rec.session.header;
    h.epoch = platform::epoch();
    // Without --seed the header's seed stays unset here, and seeded fills it in.
    if (o.seed) h.seed = *o.seed;
    h.virtual_clock = virtual_clock;
    h.args = args;
    h.speed = o.speed;
    h.symmetry = o.symmetry;
    h.cycle_colours_s = o.cycle_colours_s;
    h.mix_every_s = o.mix_every_s;
    h.wipe_every_min = o.wipe_every_min;
    h.adapter = o.headless ? o.adapter : 8;
    h.screensaver = o.screensaver || o.title_passes;
    // Writes the settings before the first key; a failure is reported but does not stop the run.
    write_session(false);
}

bool keeping() {
    return g_rec.on;
}

// An extended key arrives as two calls, 0 and then its second code, and makes two events but one
// write.
void key(std::uint64_t at, std::uint8_t code) {
    if (!g_rec.on) return;
    ScriptEvent e;
    e.at_us = at;
    e.code = code;
    add(e);
    // An extended key is written once both of its bytes are in.
    if (code != 0) write_session(false);
}

void pace(std::uint64_t at, double pace) {
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Pace;
    e.at_us = at;
    e.pace = pace;
    add(e);
}

// The event is placed at the time the clock left; the time it reached travels in to_us.
void jump(std::uint64_t from, std::uint64_t to) {
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Jump;
    e.at_us = from;
    e.to_us = to;
    add(e);
}

void quit(std::uint64_t at) {
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Quit;
    e.at_us = at;
    add(e);
    // Written at once, so the file holds the quit even if the run never gets to finish.
    write_session(false);
}

void typed(std::uint64_t at, std::uint8_t code) {
    post_key(code);
    key(at, code);
}

void seeded(std::uint32_t state) {
    // The first seed wins: after states 7 and 9 the header holds 7, and a seed from --seed is
    // never replaced.
    if (g_rec.on && !g_rec.session.header.seed) g_rec.session.header.seed = state;
}

void note(const std::string& text) {
    if (g_rec.on) g_rec.notes.push_back({clock::now(), text});
}

bool finish() {
    if (!g_rec.on) return true;
    const bool ok = write_session(true);
    // Cleared only after the write, because write_session does nothing once recording is off. A
    // second finish returns true without writing.
    g_rec.on = false;
    return ok;
}

std::string text_so_far() {
    if (!g_rec.on) return {};
    Session s = g_rec.session;
    s.end_us = end_time();
    return format_session(s, g_rec.notes);
}

std::string save_copy(std::string& error) {
    if (!g_rec.on) {
        error = "no session is kept in this run";
        return {};
    }
    // Works without --session too: the copy has its own name and leaves g_rec.path alone.
    const std::string path = new_file_name("DOCUMENTS", kSessionExtension, "session", error);
    if (path.empty()) return {};
    Session s = g_rec.session;
    s.end_us = end_time();
    FileWriter w;
    const std::string text = format_session(s, g_rec.notes);
    if (!w.open_new(path) || !w.write(text.data(), text.size()) || !w.commit()) {
        error = w.reason();
        return {};
    }
    return w.path();
}

std::string check_path(const std::string& path) {
    struct stat st {};
    const int error = ::stat(path.c_str(), &st) == 0 ? (S_ISDIR(st.st_mode) ? EISDIR : 0) : errno;
    // Only these three errors refuse the path. A missing file (ENOENT) passes, since the write can
    // create it; "a/b" with a regular file "a" gives ENOTDIR and is refused.
    if (error != EISDIR && error != ELOOP && error != ENOTDIR) return {};
    return "cannot write the session file " + shown(path, 0) + ": " + std::strerror(error);
}

std::string load(const std::string& path, Session& session) {
    std::string text, reason;
    const std::string name = shown(path, 0);
    switch (read_small_file(path, text, reason, kLargestSession)) {
        case SmallFile::Read:
            break;
        case SmallFile::Missing:
            return name + ": no such file";
        case SmallFile::Refused:
            return name + ": " + reason;
    }
    int line = 0;
    // parse_session sets line to the place of the trouble, which gives messages of the form
    // "name:12: why".
    const std::string why = parse_session(text, session, line);
    if (why.empty()) return {};
    return name + ":" + std::to_string(line) + ": " + why;
}

}  // namespace platform::session
