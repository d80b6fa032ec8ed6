/*
 * Moves the run's time `now` in steps of its own, apart from the host's clock, so that a run can
 * be recorded and replayed. With a virtual clock, waits go straight to the backend. On a real
 * clock they end in `move_to`, which advances `now` and then takes in the keys, pace and quit held
 * meanwhile, recording them at that time. In a replay, `move_to` posts the session's due events
 * instead, and `end_replay` hands over to the live clock. `check_late` turns lost real time into a
 * recorded jump.
 */
#include "platform/core/clock.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/core/core.hpp"
#include "platform/core/end_watch.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/session.hpp"

namespace platform::clock {

namespace {

using Mode = Machine::Clock::Mode;
constexpr Machine::Clock& g_clock = g_machine.clock;

// Between the run's time and a real clock's.
std::uint64_t to_real(std::uint64_t run) {
    if (run == kForever) return kForever;
    const std::int64_t r = static_cast<std::int64_t>(run) + g_clock.offset;
    return r > 0 ? static_cast<std::uint64_t>(r) : 0;
}
// The inverse: with an offset of 5000000, real time 7000000 is run time 2000000. A real time
// before the run's start gives 0 rather than wrapping.
std::uint64_t to_run(std::uint64_t real) {
    const std::int64_t r = static_cast<std::int64_t>(real) - g_clock.offset;
    return r > 0 ? static_cast<std::uint64_t>(r) : 0;
}

bool raw_quit() {
    return g_machine.quit.load();
}

// The session's next event that is not a jump, or null.
const ScriptEvent* next_event() {
    if (!g_clock.replay || g_clock.next >= g_clock.replay->events.size()) return nullptr;
    const ScriptEvent& e = g_clock.replay->events[g_clock.next];
    return e.kind == ScriptEvent::Kind::Jump ? nullptr : &e;
}

std::uint64_t next_stamp() {
    const ScriptEvent* e = next_event();
    return e ? e->at_us : kForever;
}

void end_replay() {
    Backend& b = backend();
    const std::uint64_t at = g_clock.now;
    g_clock.replay.reset();
    g_clock.next = 0;
    if (b.virtual_clock()) {
        g_clock.mode = Mode::Backend;
    } else {
        g_clock.mode = Mode::Real;
        // Chosen so that the run goes on from `at`: with real time 9000000 and `at` 4000000 the
        // offset is 5000000, and to_run gives 4000000 again.
        g_clock.offset = static_cast<std::int64_t>(b.now_us()) - static_cast<std::int64_t>(at);
    }
    pacing::use_virtual_clock(b.virtual_clock());
    g_clock.ended_notice = "The session ended at " + script_time(at) + "; drawing on without keys";
    ++g_clock.notices;
}

// A replay's keys, pace changes and quit that are due.
void post_due() {
    if (g_clock.mode != Mode::Replay) return;
    const Session& s = *g_clock.replay;
    while (g_clock.next < s.events.size()) {
        const ScriptEvent& e = s.events[g_clock.next];
        // A jump holds back the events behind it, due or not, until check_late takes it.
        if (e.kind == ScriptEvent::Kind::Jump || e.at_us > g_clock.now) break;
        switch (e.kind) {
            case ScriptEvent::Kind::Key:
                post_key(e.code);
                break;
            case ScriptEvent::Kind::Pace:
                pacing::set_speed(e.pace);
                break;
            case ScriptEvent::Kind::Quit:
                g_clock.quit = true;
                break;
            case ScriptEvent::Kind::Jump:
            case ScriptEvent::Kind::End:
                break;
        }
        ++g_clock.next;
    }
    // Must stay last: end_replay lets go of the session that `s` refers to. A session with an end
    // time plays on to it after its last event.
    if (g_clock.next >= s.events.size() && (!s.end_us || g_clock.now >= *s.end_us)) end_replay();
}

// What the host brought since the clock last moved, taken in at this time.
void take_in() {
    // Input is stamped with the run time at which the program first sees it, not when the host
    // brought it, so a replay can post it at the same point.
    Machine::Clock& c = g_clock;
    for (const std::uint8_t code : c.pending) {
        post_key(code);
        session::key(c.now, code);
    }
    c.pending.clear();
    if (c.pending_pace) {
        pacing::set_speed(*c.pending_pace);
        session::pace(c.now, pacing::speed());
        c.pending_pace.reset();
    }
    if (raw_quit() && !c.quit) {
        c.quit = true;
        session::quit(c.now);
    }
}

bool host_waiting() {
    return !g_clock.pending.empty() || g_clock.pending_pace || (raw_quit() && !g_clock.quit);
}

// A replay on a real clock waits for the real time of the run's; one on a
// virtual clock moves that clock along.
void replay_keep_step() {
    Backend& b = backend();
    Machine::Clock& c = g_clock;
    if (c.replay_virtual) {
        b.wait_until(c.now, false);
        return;
    }
    const std::uint64_t real = b.now_us();
    if (c.replay_speed <= 0) {
        b.service();
        return;
    }
    // Run time since the anchor, scaled by the speed: anchors of 1000000 real and 0 run, `now`
    // 3000000 and speed 2 give 2500000.
    const double target = static_cast<double>(c.anchor_real) +
                          static_cast<double>(c.now - c.anchor_run) / c.replay_speed;
    if (target > static_cast<double>(real) + 1) {
        b.wait_until(static_cast<std::uint64_t>(target), false);
    } else {
        b.service();
        // Lost time is not caught up.
        if (static_cast<double>(real) > target + static_cast<double>(kSlackUs)) {
            c.anchor_real = real;
            c.anchor_run = c.now;
        }
    }
}

// The run's time moves on to `to`.
void move_to(std::uint64_t to) {
    Machine::Clock& c = g_clock;
    if (to <= c.now) return;
    // Set before anything is taken in, since post_due and take_in work with the new time.
    c.now = to;
    if (c.mode == Mode::Replay) {
        replay_keep_step();
        post_due();
    } else {
        take_in();
    }
}

void real_wait(std::uint64_t until, bool wake_on_key) {
    Backend& b = backend();
    Machine::Clock& c = g_clock;
    // A key already in the keyboard ends a wait for one before it begins
    // (the budget's settling may have taken it in just now).
    if (wake_on_key && platform::has_key()) return;
    const bool waiting = wake_on_key && host_waiting();
    if (!waiting) {
        const std::uint64_t target = to_real(until);
        if (target <= b.now_us())
            b.service();
        else
            b.wait_until(target, wake_on_key);
    }
    // The run's time lands on `until` itself, however late the host's clock is; check_late deals
    // with the difference.
    if (!wake_on_key) return move_to(until);
    const std::uint64_t run = to_run(b.now_us());
    if (host_waiting()) {
        // Input moves time by at least 1, as move_to does nothing otherwise, and at most to a
        // deadline still ahead. From 100 with deadline 150, a clock at 180 gives 150 and one at
        // 100 gives 101.
        std::uint64_t at = std::max(run, c.now + 1);
        if (until > c.now) at = std::min(at, until);
        move_to(at);
    } else if (until != kForever && run >= until) {
        move_to(until);
    }
}

}  // namespace

void start(Backend& b) {
    Machine::Clock& c = g_clock;
    c = {};
    if (b.virtual_clock()) return;
    c.mode = Mode::Real;
    c.offset = static_cast<std::int64_t>(b.now_us());
}

// The session must not be null, since its header is read here. Events stamped at the starting time
// are posted before this returns.
void replay(std::shared_ptr<const Session> session) {
    Backend& b = backend();
    Machine::Clock& c = g_clock;
    c.mode = Mode::Replay;
    // A real clock's run starts at 0 of its own time, as the live run did.
    c.now = b.virtual_clock() ? b.now_us() : 0;
    c.replay = std::move(session);
    c.next = 0;
    c.user_keys_off = true;
    c.replay_virtual = b.virtual_clock();
    c.anchor_real = b.now_us();
    c.anchor_run = c.now;
    pacing::use_virtual_clock(c.replay->header.virtual_clock);
    post_due();
}

void wait_until(std::uint64_t until, bool wake_on_key) {
    Machine::Clock& c = g_clock;
    switch (c.mode) {
        case Mode::Backend:
            backend().wait_until(until, wake_on_key);
            return;
        case Mode::Real:
            return real_wait(until, wake_on_key);
        case Mode::Replay:
            if (wake_on_key) {
                if (platform::has_key() || c.quit || raw_quit()) return;
                until = std::min(until, next_stamp());
                // With neither a deadline nor an event to stop at, the replay gives way to the
                // live clock, and the second call waits in that clock's mode.
                if (until == kForever) {
                    end_replay();
                    return wait_until(until, wake_on_key);
                }
            }
            if (until <= c.now) {
                backend().service();
                post_due();
                return;
            }
            return move_to(until);
    }
}

void idle() {
    Machine::Clock& c = g_clock;
    switch (c.mode) {
        case Mode::Backend:
            backend().idle();
            return;
        case Mode::Real:
            return real_wait(c.now + kIdleUs, true);
        case Mode::Replay: {
            if (platform::has_key() || c.quit || raw_quit()) return;
            std::uint64_t until = next_stamp();
            if (!c.replay->header.virtual_clock) until = std::min(until, c.now + kIdleUs);
            if (until == kForever) {
                end_replay();
                return idle();
            }
            return move_to(until);
        }
    }
}

bool check_late(std::uint64_t slack_us) {
    Machine::Clock& c = g_clock;
    if (c.mode == Mode::Backend) return false;
    // One check for each run time: asking again before time has moved returns false.
    if (c.checked_once && c.now <= c.checked) return false;
    c.checked_once = true;
    c.checked = c.now;
    if (c.mode == Mode::Real) {
        const std::uint64_t to = to_run(backend().now_us());
        if (to <= c.now + slack_us) return false;
        // Recorded before the move, so that input taken in by move_to follows the jump in the
        // session. With `now` 1000000 and slack 50000, a clock at 1200000 records a jump from
        // 1000000 to 1200000.
        session::jump(c.now, to);
        move_to(to);
        return true;
    }
    const Session& s = *c.replay;
    if (c.next >= s.events.size()) return false;
    const ScriptEvent& e = s.events[c.next];
    if (e.kind != ScriptEvent::Kind::Jump || e.at_us > c.now) return false;
    // Stepped over first, since move_to calls post_due, which would stop at this jump.
    ++c.next;
    move_to(e.to_us);
    return true;
}

void service(Backend& b) {
    b.service();
    end_watch::progress();
    if (g_clock.mode == Mode::Replay) [[unlikely]]
        post_due();
}

void host_key(std::uint8_t code) {
    Machine::Clock& c = g_clock;
    switch (c.mode) {
        case Mode::Backend:
            post_key(code);
            session::key(backend().now_us(), code);
            return;
        case Mode::Real:
            // end_replay leaves user_keys_off set, so on a real clock keys stay off after a
            // replay.
            if (!c.user_keys_off) c.pending.push_back(code);
            return;
        case Mode::Replay:
            return;
    }
}

bool host_key_waiting() {
    return platform::has_key() || !g_clock.pending.empty();
}

void host_set_pace(double pace) {
    Machine::Clock& c = g_clock;
    switch (c.mode) {
        case Mode::Backend:
            pacing::set_speed(pace);
            session::pace(backend().now_us(), pacing::speed());
            return;
        case Mode::Real:
            // Clamped already here because host_pace returns this value until take_in applies it.
            c.pending_pace = pace <= 0 ? 0 : std::clamp(pace, 0.1, 1024.0);
            return;
        case Mode::Replay:
            c.replay_speed = pace <= 0 ? 0 : std::clamp(pace, 0.1, 1024.0);
            // New anchors make the speed count from here; with the old ones the run time already
            // played would be rescaled too.
            c.anchor_real = backend().now_us();
            c.anchor_run = c.now;
            return;
    }
}

double host_pace() {
    const Machine::Clock& c = g_clock;
    if (c.mode == Mode::Replay) return c.replay_speed;
    if (c.pending_pace) return *c.pending_pace;
    return pacing::speed();
}

// On a real clock a quit counts only once take_in has stamped and recorded it, so the program and
// the session agree on its time.
bool quit_seen() {
    const Machine::Clock& c = g_clock;
    // A replay's quit holds once the replay has ended.
    return c.mode == Mode::Real ? c.quit : c.quit || raw_quit();
}

bool replaying() {
    return g_clock.mode == Mode::Replay;
}

std::string notice(unsigned& count) {
    count = g_clock.notices;
    return g_clock.ended_notice;
}

}  // namespace platform::clock
