// What the screensaver's surfaces (the X screensaver, the Wayland wallpaper
// and saver) do alike between their frames: the clock, and a service, wait
// and idle that present a frame whenever one is due (saver_pacing.hpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/backend.hpp"
#include "platform/present/saver_pacing.hpp"
#include "platform/present/steady_clock.hpp"

namespace platform::present {

class SaverBackend : public Backend {
  public:
    std::uint64_t now_us() override { return clock_.us(); }

    void service() override {
        if (++service_calls_ < kSaverServiceStride) return;
        service_calls_ = 0;
        const std::uint64_t now = now_us();
        if (now >= next_frame_us_) frame(now);
    }

    // Only frames show the time here (no keys, no sound), so a wait rests
    // at least kSaverLeastSleepUs, or to the next frame if that is sooner:
    // the pacing, whose waits are a millisecond each, then draws what it
    // owes in one go (it catches up lateness well beyond this) instead of
    // waking a thousand times a second.
    void wait_until(std::uint64_t deadline_us, bool) override {
        for (;;) {
            if (host().quit_requested()) return;  // a quit ends any wait
            std::uint64_t now = now_us();
            if (now >= next_frame_us_) {
                frame(now);
                now = now_us();
            }
            if (now >= deadline_us) return;
            const std::uint64_t until = std::max(deadline_us, now + kSaverLeastSleepUs);
            const std::uint64_t wake = std::min({until, next_frame_us_, now + kSaverMaxSleepUs});
            if (wake > now) rest(wake - now);  // else a frame is due (one took that long)
        }
    }

    void idle() override {
        std::uint64_t now = now_us();
        if (now >= next_frame_us_) {
            frame(now);
            now = now_us();
        }
        rest(std::min(next_frame_us_ > now ? next_frame_us_ - now : kSaverFrameUs,
                      kSaverMaxSleepUs));
    }

  protected:
    // Shows the screen as it stands; sets next_frame_us_ (kSaverFrameUs on).
    virtual void frame(std::uint64_t now) = 0;
    // Waits at most `us` (more than 0); the surface's events may end it sooner.
    virtual void rest(std::uint64_t us) = 0;

    std::uint64_t next_frame_us_ = 0;  // 0: the next frame without delay

  private:
    SteadyClock clock_;
    unsigned service_calls_ = 0;
};

}  // namespace platform::present
