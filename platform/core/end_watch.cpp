#include "platform/core/end_watch.hpp"

#include <atomic>

#ifndef __EMSCRIPTEN__
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/core/machine.hpp"
#include "platform/files/file_writer.hpp"
#endif

namespace platform::end_watch {
namespace {

std::atomic<GiveUp> g_give_up{nullptr};
std::atomic<bool> g_started{false};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_finishing{false};
std::atomic<int> g_status{0};
static_assert(std::atomic<GiveUp>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

#ifndef __EMSCRIPTEN__
sem_t g_wake;  // posted once, when the run starts to end

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The last step: nothing but async-signal-safe calls, as it also ends a
// fault.
void end_at_once() {
    FileWriter::remove_unfinished();
    static const char kMessage[] = "belvo: the run did not end after the quit; ended at once\n";
    ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    ::_exit(g_status.load());
}

// Not every library copes with its connection shut down under it (Mesa's
// GLX reads a reply that never came): a fault from then on ends the run
// as the last step does.
extern "C" void on_fault_after_give_up(int) {
    end_at_once();
}

// The grace, for as long as the run moves on within each (up to kSlowMs).
void grace() {
    unsigned seen = detail::progress.load(std::memory_order_relaxed);
    for (int waited = 0;;) {
        sleep_ms(kGraceMs);
        waited += kGraceMs;
        const unsigned now = detail::progress.load(std::memory_order_relaxed);
        if (now == seen || waited >= kSlowMs) return;
        seen = now;
    }
}

void watch_run() {
    while (::sem_wait(&g_wake) != 0 && errno == EINTR) {}
    grace();
    // A quit waits for the user's shell; the grace starts again after it.
    while (shell_pid() != 0) {
        while (shell_pid() != 0) sleep_ms(50);
        grace();
    }
    const GiveUp give_up = g_give_up.load();
    if (!give_up) return;
    struct sigaction fault = {};
    struct sigaction segv = {};
    struct sigaction bus = {};
    fault.sa_handler = on_fault_after_give_up;
    sigemptyset(&fault.sa_mask);
    ::sigaction(SIGSEGV, &fault, &segv);
    ::sigaction(SIGBUS, &fault, &bus);
    if (!give_up()) {
        // No display left: the run ends by itself.
        ::sigaction(SIGSEGV, &segv, nullptr);
        ::sigaction(SIGBUS, &bus, nullptr);
        return;
    }
    sleep_ms(kLastMs);
    if (g_finishing.load()) return;  // the run writes its files and ends
    end_at_once();
}
#endif

}  // namespace

void watch(GiveUp give_up) {
    g_give_up.store(give_up);
#ifndef __EMSCRIPTEN__
    if (g_started.load()) return;
    if (::sem_init(&g_wake, 0, 0) != 0) return;
    try {
        std::thread(watch_run).detach();
    } catch (...) {
        return;  // no thread: the run ends as it can
    }
    g_started.store(true);
    if (g_ending.load()) ::sem_post(&g_wake);
#endif
}

void ending(int status) {
    const bool first = !g_ending.exchange(true);
    if (first || status != 0) g_status.store(status);
#ifndef __EMSCRIPTEN__
    if (first && g_started.load()) ::sem_post(&g_wake);
#endif
}

void finishing() {
    g_finishing.store(true);
}

}  // namespace platform::end_watch
