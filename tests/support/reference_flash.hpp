// The flash analyser as it was with float luminance and red per pixel and
// a colour per pixel: kept unchanged as the oracle the analyser's counts
// must match on random frames.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/present/flash.hpp"

namespace reference {

using platform::present::FlashArea;
using platform::present::FlashCount;
using platform::present::FlashFrame;
using platform::present::kFlashBins;

class FlashAnalyser {
  public:
    FlashAnalyser(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }
    // An area of more pixels than this flashes.
    long long area_limit() const { return limit_; }

    // Forgets every frame: the next one starts afresh.
    void reset();
    bool started() const { return started_; }

    // Time passes to t_us (a clock that does not go back): transitions
    // older than the second drop out. show() does it too.
    void advance(std::uint64_t t_us);

    // What `next` would do were it shown at t_us (after advance(t_us)).
    // Only the areas given are looked at (all of the frame when `areas` is
    // empty): the caller knows nothing changed elsewhere. New colours are
    // looked at everywhere.
    FlashCount measure(const FlashFrame& next, std::uint64_t t_us,
                       std::span<const FlashArea> areas = {}) const;
    // `next` is shown at t_us: its transitions count from now on. The
    // first frame makes none.
    FlashCount show(const FlashFrame& next, std::uint64_t t_us,
                    std::span<const FlashArea> areas = {});

    // Too much for the guard: a large area changing again too soon, or
    // flashing more than three times a second.
    bool too_much(const FlashCount& c) const;
    // too_much(measure(...)), stopping as soon as that is known.
    bool would_be_too_much(const FlashFrame& next, std::uint64_t t_us,
                           std::span<const FlashArea> areas = {}) const;

    // Flashes in the second up to the last advance: luminance and red.
    struct Flashes {
        int luminance = 0, red = 0;
        int transitions = 0;  // the most that an area over the limit made
        int worst() const { return luminance > red ? luminance : red; }
    };
    Flashes flashes() const;

  private:
    // n zeroed elements from calloc: a large block's pages come zeroed
    // from the system and take no memory until written, so a window costs
    // only where pixels made transitions (most make none for long).
    template <class T>
    class Zeroed {
      public:
        void reset(std::size_t n);
        T* data() { return p_.get(); }
        const T* data() const { return p_.get(); }
        T& operator[](std::size_t i) { return p_[i]; }
        const T& operator[](std::size_t i) const { return p_[i]; }

      private:
        struct Free {
            void operator()(T* p) const { std::free(p); }
        };
        std::unique_ptr<T[], Free> p_;
    };

    // Per kind: each pixel's transitions in each sixteenth of the second
    // (slot-major), their sum, and how many pixels have each sum.
    struct Window {
        Zeroed<std::uint8_t> bins, count;
        Zeroed<std::uint32_t> at;  // each pixel's last transition, in ms
        std::array<long long, 256> pixels_with{};
        std::array<long long, kFlashBins> added{};  // transitions in each slot
        void clear(std::size_t n);
        void expire(std::size_t slot, std::size_t n);
        void add(std::size_t p, std::size_t slot, std::size_t n, std::uint64_t t);
        // Pixels with at least c transitions.
        long long at_least(int c) const;
        int most(long long limit) const;
    };

    // The colours (as a frame gives them) are those of the frame last shown.
    bool same_colours(std::span<const std::uint32_t> colours) const;
    // Check: stops as soon as the frame is too much.
    template <bool Commit, bool Check>
    FlashCount pass(const FlashFrame& next, std::uint64_t t_us, std::span<const FlashArea> areas);

    int w_, h_;
    std::size_t n_;
    long long limit_;
    bool started_ = false;
    bool timed_ = false;
    std::uint64_t bin_ = 0;  // the sixteenth under way
    // Each pixel: its colour shown, and since its last transition the
    // extremes of L and Q, Q's with whether they were saturated red.
    std::array<std::uint32_t, 256> shown_rgb_{};  // the last frame's colours
    std::vector<std::uint32_t> colour_;
    // The colour number each pixel showed when last looked at: where the
    // colours stay, an unchanged number is an unchanged colour.
    std::vector<std::uint8_t> number_;
    std::vector<float> lum_lo_, lum_hi_, red_lo_, red_hi_;
    std::vector<std::uint8_t> state_;
    Window lum_, red_;
};

}  // namespace reference
