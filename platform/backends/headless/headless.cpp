// The headless backend.
//
// Supports:
//  - a virtual clock in microseconds, starting at 0, that moves only when
//    the platform waits (pacing, delay, a wait for a key): a run takes no
//    real time however long it lasts on the clock;
//  - keys from the --keys script, posted when the clock reaches their time;
//  - the end of a run that could never go on: a wait for a key the script
//    does not bring, or --timeout seconds of virtual time, end it with
//    status 70 and a one-line reason;
// Does not support:
//  - a display, sound (the trace records the tones), real-time input, quit
//    requests other than post_quit() (a signal handler may call it).
#include "platform/backends/headless/headless.hpp"

#include <cstdio>
#include <vector>

#include "platform/present/keyscript.hpp"

namespace platform {
namespace {

constexpr int kStuck = 70;

class HeadlessBackend final : public Backend {
  public:
    HeadlessBackend(const DisplayOptions& options, std::vector<ScriptedKey> keys)
        : options_(options), keys_(std::move(keys)) {
        const double t = options.timeout_s > 0 ? options.timeout_s : 0;
        timeout_us_ = t * 1e6 >= 1.8e19 ? kForever : static_cast<std::uint64_t>(t * 1e6);
    }

    bool virtual_clock() const override { return true; }

    int display_code() override { return options_.adapter; }

    bool begin_graphics(std::string&) override { return true; }
    void end_graphics() override {}

    std::uint64_t now_us() override { return now_; }

    void service() override { deliver(); }

    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        deliver();
        if (wake_on_key && (host().key_waiting() || host().quit_requested())) return;
        std::uint64_t target = deadline_us;
        if (wake_on_key) {
            const std::uint64_t next = next_key_time();
            if (next < target) target = next;
            if (target == kForever)
                host().fail(kStuck, "waiting for a key that the script does not bring");
        }
        advance(target);
    }

    void idle() override {
        deliver();
        if (host().key_waiting() || host().quit_requested()) return;
        const std::uint64_t next = next_key_time();
        if (next == kForever)
            host().fail(kStuck, "waiting for a key that the script does not bring");
        advance(next);
    }

    void speaker(unsigned) override {}

    void shutdown(int) override {}

  private:
    std::uint64_t next_key_time() const {
        return next_ < keys_.size() ? keys_[next_].at_us : kForever;
    }

    void deliver() {
        while (next_ < keys_.size() && keys_[next_].at_us <= now_)
            host().post_key(keys_[next_++].code);
    }

    void advance(std::uint64_t target) {
        if (target > timeout_us_) {
            now_ = timeout_us_;
            char reason[80];
            std::snprintf(reason, sizeof reason, "timeout after %g s of virtual time",
                          options_.timeout_s);
            host().fail(kStuck, reason);
        }
        if (target > now_) now_ = target;
        deliver();
    }

    DisplayOptions options_;
    std::vector<ScriptedKey> keys_;
    std::size_t next_ = 0;
    std::uint64_t now_ = 0;
    std::uint64_t timeout_us_ = kForever;
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend(const DisplayOptions& options, std::string& error) {
    std::vector<ScriptedKey> keys;
    error = parse_key_script(options.keys, keys);
    if (!error.empty()) {
        error = "--keys: " + error;
        return nullptr;
    }
    return std::make_unique<HeadlessBackend>(options, std::move(keys));
}

}  // namespace platform
