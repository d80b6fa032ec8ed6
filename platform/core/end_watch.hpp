// The end of a run that its display holds up.
//
// A display whose server stops answering (an X server stopped, or cut off
// by the network) blocks every request that waits for it, and Xlib and SDL
// wait without a timeout. Once the run starts to end (a quit request, or the
// exit itself) it has kGraceMs to do so; after that the backend's give-up
// action makes the display's waits fail (for X: the connection is shut
// down, so that the blocked call ends in Xlib's I/O error handler, which
// finishes the run without the display). Should even that not end the run
// within kLastMs, the process ends from here, its unfinished temporaries
// removed; so does a fault from the give-up on (a library that reads a
// reply the shut-down connection never brought). While the user's shell
// runs the quit waits for it, and the grace starts again once it has ended.
//
// A run that is only slow (a busy machine, a sanitizer's build) is not held
// up: while it moves on (the backend served, see progress(), or the run's
// thread used the processor: a last frame being composed) the grace is
// extended, up to kSlowMs in all; a run blocked on its display does
// neither. The same holds for the last kLastMs after the give-up.
//
// Nothing runs until a backend asks for the watch: the headless and the
// browser runs have none.
#pragma once

#include <atomic>

namespace platform::end_watch {

inline constexpr int kGraceMs = 300;
inline constexpr int kLastMs = 300;
inline constexpr int kSlowMs = 5000;
// Processor time within one grace step that counts as moving on: a thread
// blocked on its display takes none.
inline constexpr int kBusyUs = 1000;

// Makes the display's waits fail; true when the display may still hold
// the run up (its waits were made to fail, or its connection is still
// being opened), false when there is none left. Called on the watch's own
// thread.
using GiveUp = bool (*)();

// Starts the watch (once) with the backend's give-up action; a later call
// replaces the action. Called from the run's thread, whose processor time
// the watch then reads.
void watch(GiveUp give_up);

// The run starts to end, with this status as far as it is known (a quit:
// 0). The grace counts from the first call. Async-signal-safe.
void ending(int status);

// The run is being finished without its display (the files are being
// written): the watch does not end the process under it.
void finishing();

namespace detail {
inline std::atomic<unsigned> progress{0};
}
// The run moved on. Called from the run's own thread only, so a plain
// relaxed store does (no locked instruction on the console calls' path).
inline void progress() {
    detail::progress.store(detail::progress.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
}

}  // namespace platform::end_watch
