// The run's own clock: what the program reads as the time (the BIOS clock,
// the date, its delays) and what the drawing budget is counted on.
//
// A run's course depends only on what it was given: the clock moves only
// where the platform waits (the budget's steps, a delay, a wait for a key),
// and whatever the host brings (a key, a pace change, a quit) is taken in
// at one of those moves, never between two of them. A backend whose clock
// is virtual (headless) lends the run its own. Against a real clock the
// run keeps step with it: it waits for the real time its budget is ahead
// of; where the host falls behind, the clock jumps up to the real time at
// the next step of the budget, and that jump is kept in the session as an
// input of the run. A replay moves the clock by a session's events, in the
// session's time, on whatever backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/core/machine.hpp"

namespace platform::clock {

// How long a poll with nothing to do lets the run's clock pass, at most.
inline constexpr std::uint64_t kIdleUs = 16667;
// How much the budget may lag a real clock before it jumps up to it.
inline constexpr std::uint64_t kSlackUs = 50000;

// The backend was installed: its clock is the run's (virtual), or the
// run's starts at 0 against it.
void start(Backend& b);
// From now on the run plays this session (a backend is installed).
void replay(std::shared_ptr<const Session> session);

// The run's time in microseconds.
inline std::uint64_t now() {
    const Machine::Clock& c = g_machine.clock;
    if (c.mode == Machine::Clock::Mode::Backend) [[likely]]
        return backend().now_us();
    return c.now;
}

// Lets the run's time pass to `until`; with wake_on_key a key (or a quit)
// ends the wait sooner. Services the backend meanwhile.
void wait_until(std::uint64_t until, bool wake_on_key);
// The program polls with nothing to do: let a little time pass, or until
// a key comes.
void idle();
// At each step of the budget: the clock jumps up to a real one that has
// left it behind by more than slack_us (or a session's jump is played).
// True when it jumped.
bool check_late(std::uint64_t slack_us = kSlackUs);
// Services the backend; a replay types the keys that are due.
void service(Backend& b);

// The host's side: a key, a quit request, a pace asked for. The program
// sees them once the clock next moves.
void host_key(std::uint8_t code);
bool host_key_waiting();
void host_set_pace(double pace);
double host_pace();
// The quit request as the program sees it.
bool quit_seen();

// Whether a drawing pace of 0 (as fast as possible) still counts drawing
// at the default pace: a virtual clock's does; a real clock's counts it at
// kMaxPaceRate times the default, and jumps to the real time.
bool replaying();
inline constexpr double kMaxPaceRate = 65536;

// The latest notice for the user (a replay's end), and how many there
// have been.
std::string notice(unsigned& count);

}  // namespace platform::clock
