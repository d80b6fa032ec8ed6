#include "platform/core/end_watch.hpp"

#include <atomic>

#ifndef __EMSCRIPTEN__
#include <pthread.h>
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
sem_t g_wake;           // posted once, when the run starts to end
clockid_t g_run_clock;  // the run's thread's processor time
bool g_run_clock_ok = false;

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

// What the run has done so far: its progress count and its thread's
// processor time.
struct Mark {
    unsigned progress = 0;
    long long busy_us = 0;
};

Mark mark() {
    Mark m;
    m.progress = detail::progress.load(std::memory_order_relaxed);
    timespec t{};
    if (g_run_clock_ok && ::clock_gettime(g_run_clock, &t) == 0)
        m.busy_us = static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    return m;
}

// Steps of step_ms for as long as the run moves on within each (up to
// kSlowMs in all) and done() is false; true when done() ended it.
template <typename Done>
bool wait_while_moving(int step_ms, Done done) {
    Mark seen = mark();
    for (int waited = 0;;) {
        sleep_ms(step_ms);
        waited += step_ms;
        if (done()) return true;
        const Mark now = mark();
        const bool moved = now.progress != seen.progress || now.busy_us - seen.busy_us >= kBusyUs;
        if (!moved || waited >= kSlowMs) return false;
        seen = now;
    }
}

// The grace, for as long as the run moves on within each (up to kSlowMs).
void grace() {
    wait_while_moving(kGraceMs, [] { return false; });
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
    // The run writes its files and ends once its display's waits fail.
    if (wait_while_moving(kLastMs, [] { return g_finishing.load(); })) return;
    end_at_once();
}
#endif

}  // namespace

void watch(GiveUp give_up) {
    g_give_up.store(give_up);
#ifndef __EMSCRIPTEN__
    if (g_started.load()) return;
    if (::sem_init(&g_wake, 0, 0) != 0) return;
    g_run_clock_ok = ::pthread_getcpuclockid(::pthread_self(), &g_run_clock) == 0;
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
