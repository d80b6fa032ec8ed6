#include "platform/present/flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::present {
namespace {

// A pixel's state bits: the way of its last transitions, and whether the
// extremes of Q were saturated red.
constexpr std::uint8_t kLumUp = 1, kLumDown = 2, kRedUp = 4, kRedDown = 8;
constexpr std::uint8_t kRedLoSat = 16, kRedHiSat = 32;
// Steps of exactly the limit count despite float rounding.
constexpr float kSlack = 1e-6f;

constexpr std::size_t kColours = 256;

double linear(std::uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Looks {
    float lum = 0, red = 0;
    bool saturated = false;
};

Looks looks(std::uint32_t rgb) {
    const double r = linear(rgb >> 16 & 0xFF), g = linear(rgb >> 8 & 0xFF), b = linear(rgb & 0xFF);
    Looks l;
    l.lum = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    l.red = static_cast<float>(std::max(0.0, (r - g - b) * 320));
    l.saturated = r + g + b > 0 && r / (r + g + b) >= kRedShare;
    return l;
}

// The frame's colours for every colour number, and how they look.
struct Table {
    std::array<std::uint32_t, kColours> rgb{};
    std::array<Looks, kColours> looks{};
    explicit Table(std::span<const std::uint32_t> colours) {
        const Looks black = present::looks(0);
        for (std::size_t i = 0; i < kColours; ++i) {
            rgb[i] = i < colours.size() ? colours[i] & 0xFFFFFF : 0;
            looks[i] = i < colours.size() ? present::looks(rgb[i]) : black;
        }
    }
};

}  // namespace

double relative_luminance(std::uint32_t rgb) {
    return looks(rgb).lum;
}

FlashAnalyser::FlashAnalyser(int width, int height)
    : w_(std::max(width, 1)),
      h_(std::max(height, 1)),
      limit_(static_cast<long long>(std::floor(kFlashAreaShare * w_ * h_))) {
    const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
    colour_.assign(n, 0);
    lum_lo_.assign(n, 0);
    lum_hi_.assign(n, 0);
    red_lo_.assign(n, 0);
    red_hi_.assign(n, 0);
    state_.assign(n, 0);
}

void FlashAnalyser::reset() {
    started_ = false;
    lum_times_.clear();
    red_times_.clear();
    any_transition_ = false;
}

template <bool Commit>
FlashCount FlashAnalyser::pass(const FlashFrame& f, std::span<const FlashArea> areas) {
    FlashCount count;
    if (!f.pixels) return count;
    const Table table(f.colours);
    // New colours reach every pixel of theirs, wherever it is.
    const bool whole = !started_ || areas.empty() || table.rgb != shown_rgb_;
    const FlashArea all{0, 0, w_, h_};
    const std::span<const FlashArea> visit = whole ? std::span<const FlashArea>(&all, 1) : areas;
    const bool first = !started_;
    for (const FlashArea& a : visit) {
        const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
        const int x1 = std::min(a.x + a.w, w_), y1 = std::min(a.y + a.h, h_);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(y) * f.pitch;
            const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
            for (int x = x0; x < x1; ++x) {
                const std::size_t p = base + static_cast<std::size_t>(x);
                const std::uint8_t n = row[x];
                const std::uint32_t rgb = table.rgb[n];
                const Looks& l = table.looks[n];
                if (first) {
                    if constexpr (Commit) {
                        colour_[p] = rgb;
                        lum_lo_[p] = lum_hi_[p] = l.lum;
                        red_lo_[p] = red_hi_[p] = l.red;
                        state_[p] = l.saturated ? kRedLoSat | kRedHiSat : 0;
                    }
                    continue;
                }
                if (rgb == colour_[p]) continue;
                std::uint8_t st = state_[p];

                float lo = std::min(lum_lo_[p], l.lum), hi = std::max(lum_hi_[p], l.lum);
                const bool up =
                    !(st & kLumUp) && l.lum - lo >= kLuminanceStep - kSlack && lo < kDarkerBelow;
                const bool down = !up && !(st & kLumDown) &&
                                  hi - l.lum >= kLuminanceStep - kSlack && l.lum < kDarkerBelow;
                if (up || down) {
                    st = static_cast<std::uint8_t>((st & ~(kLumUp | kLumDown)) |
                                                   (up ? kLumUp : kLumDown));
                    lo = hi = l.lum;
                    ++count.luminance;
                }

                float rlo = red_lo_[p], rhi = red_hi_[p];
                bool lo_sat = st & kRedLoSat, hi_sat = st & kRedHiSat;
                if (l.red < rlo) rlo = l.red, lo_sat = l.saturated;
                if (l.red > rhi) rhi = l.red, hi_sat = l.saturated;
                const bool rup =
                    !(st & kRedUp) && l.red - rlo > kRedStep && (l.saturated || lo_sat);
                const bool rdown =
                    !rup && !(st & kRedDown) && rhi - l.red > kRedStep && (l.saturated || hi_sat);
                if (rup || rdown) {
                    st = static_cast<std::uint8_t>((st & ~(kRedUp | kRedDown)) |
                                                   (rup ? kRedUp : kRedDown));
                    rlo = rhi = l.red;
                    lo_sat = hi_sat = l.saturated;
                    ++count.red;
                }
                if constexpr (Commit) {
                    st = static_cast<std::uint8_t>((st & ~(kRedLoSat | kRedHiSat)) |
                                                   (lo_sat ? kRedLoSat : 0) |
                                                   (hi_sat ? kRedHiSat : 0));
                    colour_[p] = rgb;
                    lum_lo_[p] = lo;
                    lum_hi_[p] = hi;
                    red_lo_[p] = rlo;
                    red_hi_[p] = rhi;
                    state_[p] = st;
                }
            }
        }
    }
    if constexpr (Commit) {
        started_ = true;
        shown_rgb_ = table.rgb;
    }
    return count;
}

FlashCount FlashAnalyser::measure(const FlashFrame& next, std::span<const FlashArea> areas) const {
    if (!started_) return {};
    // The same pass, committing nothing.
    return const_cast<FlashAnalyser*>(this)->pass<false>(next, areas);
}

FlashCount FlashAnalyser::show(const FlashFrame& next, std::uint64_t t_us,
                               std::span<const FlashArea> areas) {
    const FlashCount c = pass<true>(next, areas);
    if (c.luminance > limit_) lum_times_.push_back(t_us);
    if (c.red > limit_) red_times_.push_back(t_us);
    if (transition(c)) {
        any_transition_ = true;
        last_transition_us_ = t_us;
    }
    forget_before(t_us);
    return c;
}

void FlashAnalyser::forget_before(std::uint64_t t_us) {
    const auto drop = [&](std::deque<std::uint64_t>& times) {
        while (!times.empty() && times.front() + kFlashWindowUs <= t_us) times.pop_front();
    };
    drop(lum_times_);
    drop(red_times_);
}

FlashAnalyser::Flashes FlashAnalyser::flashes(std::uint64_t t_us) const {
    const auto in_window = [&](const std::deque<std::uint64_t>& times) {
        return static_cast<int>(std::count_if(times.begin(), times.end(), [&](std::uint64_t t) {
            return t <= t_us && t + kFlashWindowUs > t_us;
        }));
    };
    return {in_window(lum_times_) / 2, in_window(red_times_) / 2};
}

bool FlashAnalyser::last_transition(std::uint64_t& t_us) const {
    t_us = last_transition_us_;
    return any_transition_;
}

FlashChoice FlashGuard::choose(const FlashFrame& next, const FlashFrame* shown_colours,
                               std::uint64_t t_us, std::span<const FlashArea> areas) {
    std::uint64_t last = 0;
    const bool free = !enabled_ || !analyser_.started() || !analyser_.last_transition(last) ||
                      t_us >= last + kTransitionGapUs;
    if (free || !analyser_.transition(analyser_.measure(next, areas))) {
        analyser_.show(next, t_us, areas);
        return FlashChoice::Show;
    }
    if (shown_colours && !analyser_.transition(analyser_.measure(*shown_colours, areas))) {
        analyser_.show(*shown_colours, t_us, areas);
        return FlashChoice::KeepColours;
    }
    return FlashChoice::Hold;
}

}  // namespace platform::present
