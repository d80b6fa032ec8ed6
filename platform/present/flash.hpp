// Flashes: measuring them in the frames a person sees, and a guard that
// keeps them to at most three a second. Pure code.
//
// The measure is the "three flashes" one of WCAG 2.x (2.3.1, with the
// definitions of general flash and red flash of WCAG 2.2):
// - relative luminance L from the sRGB colour shown, each channel
//   linearised (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4) and
//   weighted 0.2126 R + 0.7152 G + 0.0722 B;
// - a luminance transition of a pixel: L moves by at least 0.1 against the
//   way of its last transition, the darker state below 0.80. Each pixel
//   keeps the extremes it reached since its last transition, so a fade of
//   small steps counts once it has come far enough, and a steady picture
//   never counts twice;
// - a red transition of a pixel: Q = max(0, (R - G - B) x 320) of the
//   linear channels moves by more than 20, and either state is saturated
//   red, R / (R + G + B) >= 0.8;
// - a frame makes a transition when the pixels making one in it cover more
//   than a quarter of a 10-degree field: 25 % of 341 x 256 at 1024 x 768,
//   i.e. 2.775 % of the picture (8525 of a 640 x 480 screen). The area is
//   the total of those pixels wherever they lie, not the largest patch: it
//   errs on the side of counting, and costs one pass;
// - a flash is a pair of opposing transitions: k flashes in a second are
//   2k transitions in a window (t - 1 s, t].
//
// The guard lets a transition show only 170 ms or more after the last one
// shown, which keeps every second to at most six transitions (three
// flashes) and delays a held change by at most that long plus a frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace platform::present {

inline constexpr double kLuminanceStep = 0.1;
inline constexpr double kDarkerBelow = 0.8;
inline constexpr double kRedShare = 0.8;
inline constexpr double kRedStep = 20;
// 341 x 256 / 4 of 1024 x 768.
inline constexpr double kFlashAreaShare = 341.0 * 256.0 / 4.0 / (1024.0 * 768.0);
inline constexpr std::uint64_t kFlashWindowUs = 1000000;
inline constexpr int kMaxFlashes = 3;
inline constexpr std::uint64_t kTransitionGapUs = 170000;

// Relative luminance of 0xRRGGBB, 0 .. 1.
double relative_luminance(std::uint32_t rgb);

// Pixels x .. x + w - 1, y .. y + h - 1 of a frame.
struct FlashArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// A frame: colour numbers, `pitch` bytes a row, and their colours
// (0xRRGGBB; a number past the end shows black).
struct FlashFrame {
    const std::uint8_t* pixels = nullptr;
    int pitch = 0;
    std::span<const std::uint32_t> colours;
};

// Pixels of a frame making a transition.
struct FlashCount {
    long long luminance = 0, red = 0;
};

class FlashAnalyser {
  public:
    FlashAnalyser(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }
    // More pixels than this make a frame's transition.
    long long area_limit() const { return limit_; }

    // Forgets every frame: the next one starts afresh.
    void reset();
    bool started() const { return started_; }

    // The pixels that would make a transition were `next` shown now. Only
    // the areas given are looked at (all of the frame when `areas` is
    // empty): the caller knows nothing changed elsewhere.
    FlashCount measure(const FlashFrame& next, std::span<const FlashArea> areas = {}) const;
    // `next` is shown at t_us (a clock that does not go back): its
    // transitions count from now on. The first frame makes none.
    FlashCount show(const FlashFrame& next, std::uint64_t t_us,
                    std::span<const FlashArea> areas = {});

    bool transition(const FlashCount& c) const { return c.luminance > limit_ || c.red > limit_; }

    // Flashes in the second up to t_us: luminance and red.
    struct Flashes {
        int luminance = 0, red = 0;
        int worst() const { return luminance > red ? luminance : red; }
    };
    Flashes flashes(std::uint64_t t_us) const;

    // When the last frame making a transition was shown; none yet: false.
    bool last_transition(std::uint64_t& t_us) const;

  private:
    template <bool Commit>
    FlashCount pass(const FlashFrame& next, std::span<const FlashArea> areas);
    void forget_before(std::uint64_t t_us);

    int w_, h_;
    long long limit_;
    bool started_ = false;
    // Each pixel: its colour shown, and since its last transition the
    // extremes of L and Q, Q's with whether they were saturated red.
    std::array<std::uint32_t, 256> shown_rgb_{};  // the last frame's colours
    std::vector<std::uint32_t> colour_;
    std::vector<float> lum_lo_, lum_hi_, red_lo_, red_hi_;
    std::vector<std::uint8_t> state_;
    std::deque<std::uint64_t> lum_times_, red_times_;
    bool any_transition_ = false;
    std::uint64_t last_transition_us_ = 0;
};

// What the guard lets show of the next frame.
enum class FlashChoice {
    Show,         // all of it
    KeepColours,  // its picture in the colours shown now
    Hold,         // nothing: the frame shown stays
};

class FlashGuard {
  public:
    FlashGuard(int width, int height) : analyser_(width, height) {}

    void set_enabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // The next frame, and the same picture in the colours shown now (when
    // those differ; else null), at t_us; areas as for measure(). The
    // choice is taken as shown, except Hold.
    FlashChoice choose(const FlashFrame& next, const FlashFrame* shown_colours, std::uint64_t t_us,
                       std::span<const FlashArea> areas = {});
    // `next` is shown whatever it makes (a frame that must show).
    void show(const FlashFrame& next, std::uint64_t t_us, std::span<const FlashArea> areas = {}) {
        analyser_.show(next, t_us, areas);
    }
    void reset() { analyser_.reset(); }
    const FlashAnalyser& analyser() const { return analyser_; }

  private:
    FlashAnalyser analyser_;
    bool enabled_ = true;
};

}  // namespace platform::present
