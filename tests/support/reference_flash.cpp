#include "tests/support/reference_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace reference {
using namespace platform::present;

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
        const std::size_t n = std::min(colours.size(), kColours);
        for (std::size_t i = 0; i < n; ++i) {
            rgb[i] = colours[i] & 0xFFFFFF;
            // Colours repeat (a 16-entry palette of 64 codes): look once.
            std::size_t j = 0;
            while (j < i && rgb[j] != rgb[i]) ++j;
            looks[i] = j < i ? looks[j] : reference::looks(rgb[i]);
        }
        const Looks black = reference::looks(0);
        for (std::size_t i = n; i < kColours; ++i) looks[i] = black;
    }
};

}  // namespace

bool FlashAnalyser::same_colours(std::span<const std::uint32_t> colours) const {
    const std::size_t n = std::min(colours.size(), kColours);
    for (std::size_t i = 0; i < kColours; ++i)
        if ((i < n ? colours[i] & 0xFFFFFF : 0) != shown_rgb_[i]) return false;
    return true;
}

template <class T>
void FlashAnalyser::Zeroed<T>::reset(std::size_t n) {
    p_.reset();  // the old block goes back first: the new one may take its place
    p_.reset(static_cast<T*>(std::calloc(std::max<std::size_t>(n, 1), sizeof(T))));
    if (!p_) throw std::bad_alloc();
}

void FlashAnalyser::Window::clear(std::size_t n) {
    bins.reset(n * kFlashBins);
    count.reset(n);
    at.reset(n);
    pixels_with.fill(0);
    pixels_with[0] = static_cast<long long>(n);
    added.fill(0);
}

void FlashAnalyser::Window::expire(std::size_t slot, std::size_t n) {
    if (!added[slot]) return;
    added[slot] = 0;
    std::uint8_t* b = bins.data() + slot * n;
    for (std::size_t p = 0; p < n; ++p) {
        // Most of a slot is empty: eight at a time.
        if (p % 8 == 0 && p + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, b + p, 8);
            if (!word) {
                p += 7;
                continue;
            }
        }
        if (!b[p]) continue;
        --pixels_with[count[p]];
        count[p] = static_cast<std::uint8_t>(count[p] - b[p]);
        ++pixels_with[count[p]];
        b[p] = 0;
    }
}

void FlashAnalyser::Window::add(std::size_t p, std::size_t slot, std::size_t n, std::uint64_t t) {
    at[p] = static_cast<std::uint32_t>(t / 1000);
    if (count[p] == 255) return;
    ++bins[slot * n + p];
    ++added[slot];
    --pixels_with[count[p]];
    ++count[p];
    ++pixels_with[count[p]];
}

long long FlashAnalyser::Window::at_least(int c) const {
    long long sum = 0;
    for (int i = std::max(c, 0); i < 256; ++i) sum += pixels_with[static_cast<std::size_t>(i)];
    return sum;
}

// The most transitions that more than `limit` pixels made each.
int FlashAnalyser::Window::most(long long limit) const {
    long long sum = 0;
    for (int c = 255; c > 0; --c) {
        sum += pixels_with[static_cast<std::size_t>(c)];
        if (sum > limit) return c;
    }
    return 0;
}

FlashAnalyser::FlashAnalyser(int width, int height)
    : w_(std::max(width, 1)),
      h_(std::max(height, 1)),
      n_(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_)),
      limit_(static_cast<long long>(std::floor(kFlashAreaShare * w_ * h_))) {
    colour_.assign(n_, 0);
    number_.assign(n_, 0);
    lum_lo_.assign(n_, 0);
    lum_hi_.assign(n_, 0);
    red_lo_.assign(n_, 0);
    red_hi_.assign(n_, 0);
    state_.assign(n_, 0);
    reset();
}

void FlashAnalyser::reset() {
    started_ = false;
    timed_ = false;
    lum_.clear(n_);
    red_.clear(n_);
}

void FlashAnalyser::advance(std::uint64_t t_us) {
    const std::uint64_t bin = t_us / kFlashBinUs;
    if (!timed_) {
        timed_ = true;
        bin_ = bin;
        return;
    }
    if (bin <= bin_) return;
    if (bin - bin_ >= kFlashBins) {
        // All of the second has gone.
        for (Window* w : {&lum_, &red_}) {
            w->clear(n_);
        }
    } else {
        // Each new sixteenth takes the slot of the one a second before it.
        for (std::uint64_t b = bin_ + 1; b <= bin; ++b) {
            lum_.expire(static_cast<std::size_t>(b % kFlashBins), n_);
            red_.expire(static_cast<std::size_t>(b % kFlashBins), n_);
        }
    }
    bin_ = bin;
}

template <bool Commit, bool Check>
FlashCount FlashAnalyser::pass(const FlashFrame& f, std::uint64_t t_us,
                               std::span<const FlashArea> areas) {
    FlashCount count;
    if (!f.pixels) return count;
    const Table table(f.colours);
    // New colours reach every pixel of theirs, wherever it is.
    const bool whole = !started_ || areas.empty() || table.rgb != shown_rgb_;
    const FlashArea all{0, 0, w_, h_};
    const std::span<const FlashArea> visit = whole ? std::span<const FlashArea>(&all, 1) : areas;
    const bool first = !started_;
    // A pixel showing the number it showed last, in a colour that number
    // still has, shows what it showed: it is skipped, runs of them eight at
    // a time. With new colours only the numbers that took one are looked at.
    const bool skip_same = !first;
    std::array<bool, kColours> recoloured{};
    // A few new colours (a blink takes one) are found in eight numbers at
    // once: a byte of the word XOR the number repeated is zero.
    constexpr int kFew = 4;
    std::array<std::uint64_t, kFew> few{};
    int recoloured_count = 0;
    for (std::size_t i = 0; i < kColours; ++i) {
        recoloured[i] = table.rgb[i] != shown_rgb_[i];
        if (recoloured[i] && recoloured_count++ < kFew)
            few[static_cast<std::size_t>(recoloured_count - 1)] = 0x0101010101010101ull * i;
    }
    const auto same8 = [&](const std::uint8_t* row, const std::uint8_t* shown, int x) {
        std::uint64_t word, was;
        std::memcpy(&word, row + x, 8);
        std::memcpy(&was, shown + x, 8);
        if (word != was) return false;
        if (recoloured_count > kFew) {
            bool some = false;
            for (int i = 0; i < 8; ++i) some |= recoloured[row[x + i]];
            return !some;
        }
        for (int i = 0; i < recoloured_count; ++i) {
            const std::uint64_t v = word ^ few[static_cast<std::size_t>(i)];
            if ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) return false;
        }
        return true;
    };
    const std::size_t slot = static_cast<std::size_t>(bin_ % kFlashBins);
    const auto t_ms = static_cast<std::uint32_t>(t_us / 1000);
    const auto fast = [&](const Window& w, std::size_t p) {
        // A transition in the second is the last one, less than a second
        // ago: the milliseconds' difference is not ambiguous.
        return w.count[p] > 0 &&
               static_cast<std::uint32_t>(t_ms - w.at[p]) < kTransitionGapUs / 1000;
    };
    const int over = kOverTransitions;
    long long lum_over = 0, red_over = 0;
    const long long lum_before = lum_.at_least(over), red_before = red_.at_least(over);
    for (const FlashArea& a : visit) {
        const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
        const int x1 = std::min(a.x + a.w, w_), y1 = std::min(a.y + a.h, h_);
        for (int y = y0; y < y1; ++y) {
            if constexpr (Check) {
                // Known to be too much: the rest does not matter.
                if (count.luminance.fast > limit_ || count.red.fast > limit_ ||
                    lum_before + lum_over > limit_ || red_before + red_over > limit_)
                    break;
            }
            const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(y) * f.pitch;
            const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
            const std::uint8_t* shown = number_.data() + base;
            for (int x = x0; x < x1; ++x) {
                if (skip_same) {
                    while (x + 8 <= x1 && same8(row, shown, x)) x += 8;
                    if (x >= x1) break;
                    if (row[x] == shown[x] && !recoloured[row[x]]) continue;
                }
                const std::size_t p = base + static_cast<std::size_t>(x);
                const std::uint8_t n = row[x];
                const std::uint32_t rgb = table.rgb[n];
                const Looks& l = table.looks[n];
                if (first) {
                    if constexpr (Commit) {
                        colour_[p] = rgb;
                        number_[p] = n;
                        lum_lo_[p] = lum_hi_[p] = l.lum;
                        red_lo_[p] = red_hi_[p] = l.red;
                        state_[p] = l.saturated ? kRedLoSat | kRedHiSat : 0;
                    }
                    continue;
                }
                if (rgb == colour_[p]) {
                    if constexpr (Commit) number_[p] = n;
                    continue;
                }
                std::uint8_t st = state_[p];

                float lo = std::min(lum_lo_[p], l.lum), hi = std::max(lum_hi_[p], l.lum);
                const bool up =
                    !(st & kLumUp) && l.lum - lo >= kLuminanceStep - kSlack && lo < kDarkerBelow;
                const bool down = !up && !(st & kLumDown) &&
                                  hi - l.lum >= kLuminanceStep - kSlack && l.lum < kDarkerBelow;
                const bool lum_turned = up || down;
                if (lum_turned) {
                    st = static_cast<std::uint8_t>((st & ~(kLumUp | kLumDown)) |
                                                   (up ? kLumUp : kLumDown));
                    lo = hi = l.lum;
                    ++count.luminance.transitions;
                    if (fast(lum_, p)) ++count.luminance.fast;
                    if (lum_.count[p] + 1 == over) ++lum_over;
                }

                float rlo = red_lo_[p], rhi = red_hi_[p];
                bool lo_sat = st & kRedLoSat, hi_sat = st & kRedHiSat;
                if (l.red < rlo) rlo = l.red, lo_sat = l.saturated;
                if (l.red > rhi) rhi = l.red, hi_sat = l.saturated;
                const bool rup =
                    !(st & kRedUp) && l.red - rlo > kRedStep && (l.saturated || lo_sat);
                const bool rdown =
                    !rup && !(st & kRedDown) && rhi - l.red > kRedStep && (l.saturated || hi_sat);
                const bool red_turned = rup || rdown;
                if (red_turned) {
                    st = static_cast<std::uint8_t>((st & ~(kRedUp | kRedDown)) |
                                                   (rup ? kRedUp : kRedDown));
                    rlo = rhi = l.red;
                    lo_sat = hi_sat = l.saturated;
                    ++count.red.transitions;
                    if (fast(red_, p)) ++count.red.fast;
                    if (red_.count[p] + 1 == over) ++red_over;
                }
                if constexpr (Commit) {
                    st = static_cast<std::uint8_t>((st & ~(kRedLoSat | kRedHiSat)) |
                                                   (lo_sat ? kRedLoSat : 0) |
                                                   (hi_sat ? kRedHiSat : 0));
                    colour_[p] = rgb;
                    number_[p] = n;
                    lum_lo_[p] = lo;
                    lum_hi_[p] = hi;
                    red_lo_[p] = rlo;
                    red_hi_[p] = rhi;
                    state_[p] = st;
                    if (lum_turned) lum_.add(p, slot, n_, t_us);
                    if (red_turned) red_.add(p, slot, n_, t_us);
                }
            }
        }
    }
    if constexpr (Commit) {
        started_ = true;
        shown_rgb_ = table.rgb;
    }
    // Pixels that flashed that much already, and those this frame takes
    // there (counted in already once it is shown).
    count.luminance.over = Commit ? lum_.at_least(over) : lum_before + lum_over;
    count.red.over = Commit ? red_.at_least(over) : red_before + red_over;
    return count;
}

FlashCount FlashAnalyser::measure(const FlashFrame& next, std::uint64_t t_us,
                                  std::span<const FlashArea> areas) const {
    if (!started_) return {};
    // The same pass, committing nothing.
    return const_cast<FlashAnalyser*>(this)->pass<false, false>(next, t_us, areas);
}

bool FlashAnalyser::would_be_too_much(const FlashFrame& next, std::uint64_t t_us,
                                      std::span<const FlashArea> areas) const {
    if (!started_) return false;
    // In the old colours only the areas are looked at, and each pixel there
    // adds one at most to any count: too few of them, with the pixels that
    // flashed too often already, cannot be too much, and need no look.
    if (!areas.empty() && same_colours(next.colours)) {
        long long pixels =
            std::max(lum_.at_least(kOverTransitions), red_.at_least(kOverTransitions));
        for (const FlashArea& a : areas) {
            const int w = std::min(a.x + a.w, w_) - std::max(a.x, 0);
            const int h = std::min(a.y + a.h, h_) - std::max(a.y, 0);
            if (w > 0 && h > 0) pixels += static_cast<long long>(w) * h;
        }
        if (pixels <= limit_) return false;
    }
    return too_much(const_cast<FlashAnalyser*>(this)->pass<false, true>(next, t_us, areas));
}

FlashCount FlashAnalyser::show(const FlashFrame& next, std::uint64_t t_us,
                               std::span<const FlashArea> areas) {
    advance(t_us);
    return pass<true, false>(next, t_us, areas);
}

bool FlashAnalyser::too_much(const FlashCount& c) const {
    return c.luminance.fast > limit_ || c.red.fast > limit_ || c.luminance.over > limit_ ||
           c.red.over > limit_;
}

FlashAnalyser::Flashes FlashAnalyser::flashes() const {
    const int lum = lum_.most(limit_), red = red_.most(limit_);
    return {lum / 2, red / 2, std::max(lum, red)};
}

}  // namespace reference
