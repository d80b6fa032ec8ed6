#include "platform/present/flash.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace platform::present {
namespace {

// A pixel's state bits: the way of its last transitions, and whether the
// extremes of Q were saturated red.
constexpr std::uint8_t kLumUp = 1, kLumDown = 2, kRedUp = 4, kRedDown = 8;
constexpr std::uint8_t kRedLoSat = 16, kRedHiSat = 32;
constexpr int kLumStep = 6000, kLumDarker = 48000, kRedStepUnits = 4000;
static_assert(kLumStep == kLuminanceStep * kLuminanceUnits &&
              kLumDarker == kDarkerBelow * kLuminanceUnits &&
              kRedStepUnits == kRedStep * kRedUnits && 320 * kRedUnits <= 65535);

constexpr std::size_t kColours = 256;

double linear(std::uint32_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(double r, double g, double b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// L and Q in their units.
struct Looks {
    std::uint16_t lum = 0, red = 0;
    bool saturated = false;
};

Looks looks(std::uint32_t rgb) {
    const double r = linear(rgb >> 16 & 0xFF), g = linear(rgb >> 8 & 0xFF), b = linear(rgb & 0xFF);
    Looks l;
    l.lum = static_cast<std::uint16_t>(std::lround(luminance(r, g, b) * kLuminanceUnits));
    l.red = static_cast<std::uint16_t>(std::lround(std::max(0.0, (r - g - b) * 320) * kRedUnits));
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
            looks[i] = j < i ? looks[j] : present::looks(rgb[i]);
        }
        const Looks black = present::looks(0);
        for (std::size_t i = n; i < kColours; ++i) looks[i] = black;
    }
};

// Calls f(x) for each x of x0 .. x1 - 1 where row[x] differs from
// shown[x], looking at eight at a time.
template <class F>
void each_changed(const std::uint8_t* row, const std::uint8_t* shown, int x0, int x1, F f) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, high = 0x8080808080808080ull;
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
        std::uint64_t word, was;
        std::memcpy(&word, row + x, 8);
        std::memcpy(&was, shown + x, 8);
        // The top bit of each byte that differs.
        const std::uint64_t v = word ^ was;
        for (std::uint64_t d = (((v & low7) + low7) | v) & high; d; d &= d - 1)
            f(x + std::countr_zero(d) / 8);
    }
    for (; x < x1; ++x)
        if (row[x] != shown[x]) f(x);
}

}  // namespace

double relative_luminance(std::uint32_t rgb) {
    return luminance(linear(rgb >> 16 & 0xFF), linear(rgb >> 8 & 0xFF), linear(rgb & 0xFF));
}

bool FlashAnalyser::same_colours(std::span<const std::uint32_t> colours) const {
    const std::size_t n = std::min(colours.size(), kColours);
    for (std::size_t i = 0; i < kColours; ++i)
        if ((i < n ? colours[i] & 0xFFFFFF : 0) != shown_rgb_[i]) return false;
    return true;
}

template <class Counts>
long long FlashAnalyser::changed_numbers(const FlashFrame& next, std::span<const FlashArea> areas,
                                         long long most, Counts counts) const {
    const FlashArea all{0, 0, w_, h_};
    const std::span<const FlashArea> visit =
        areas.empty() ? std::span<const FlashArea>(&all, 1) : areas;
    long long n = 0;
    for (const FlashArea& a : visit) {
        const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
        const int x1 = std::min(a.x + a.w, w_), y1 = std::min(a.y + a.h, h_);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = next.pixels + static_cast<std::ptrdiff_t>(y) * next.pitch;
            const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
            const std::uint8_t* shown = number_.data() + base;
            each_changed(row, shown, x0, x1,
                         [&](int x) { n += counts(base + static_cast<std::size_t>(x), row[x]); });
            if (n > most) return n;
        }
    }
    return n;
}

template <class T>
void FlashAnalyser::Zeroed<T>::reset(std::size_t n) {
    p_.reset();  // the old block goes back first: the new one may take its place
    p_.reset(static_cast<T*>(std::calloc(std::max<std::size_t>(n, 1), sizeof(T))));
    if (!p_) throw std::bad_alloc();
}

void FlashAnalyser::Window::clear(std::size_t n) {
    bins.reset(half(n) * kFlashBins);
    more.clear();
    count.reset(n);
    pixels_with.fill(0);
    pixels_with[0] = static_cast<long long>(n);
    added.fill(0);
}

void FlashAnalyser::Window::expire(std::size_t slot, std::size_t n) {
    if (!added[slot]) return;
    added[slot] = 0;
    const std::size_t bytes = half(n);
    std::uint8_t* b = bins.data() + slot * bytes;
    // Sixteen pixels at a time, and in them only the halves that are not 0.
    constexpr std::uint64_t ones = 0x1111111111111111ull;
    const auto drop = [&](std::size_t p, unsigned v) {
        if (v == 15 && !more.empty()) {
            const auto it = more.find(slot * n + p);
            if (it != more.end()) {
                v += it->second;
                more.erase(it);
            }
        }
        std::uint8_t& c = count[p];
        --pixels_with[c];
        c = static_cast<std::uint8_t>(c - v);
        ++pixels_with[c];
    };
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, b + i, 8);
        if (!word) continue;
        for (std::uint64_t m = (word | word >> 1 | word >> 2 | word >> 3) & ones; m; m &= m - 1) {
            const int half_at = std::countr_zero(m) / 4;  // pixel 2 * i + half_at
            drop(2 * i + static_cast<std::size_t>(half_at), word >> (4 * half_at) & 15u);
        }
        std::memset(b + i, 0, 8);
    }
    for (; i < bytes; ++i) {
        for (std::size_t k = 0; k < 2; ++k)
            if (const unsigned v = b[i] >> (4 * k) & 15u) drop(2 * i + k, v);
        b[i] = 0;
    }
}

__attribute__((always_inline)) inline void FlashAnalyser::Window::add(
    std::size_t p, std::size_t slot, std::size_t n, std::uint16_t t_ms, bool turned, Pixel& px,
    Rises& rises) {
    // Without branches, as the pixel's look: `turned` is as good as random.
    px.at[kind] = turned ? t_ms : px.at[kind];
    std::uint8_t& c = count[p];
    const unsigned one = turned & (c != 255);
    std::uint8_t& b = bins[slot * half(n) + p / 2];
    const unsigned shift = (p & 1) * 4;
    if (one & ((b >> shift & 15u) == 15))
        ++more[slot * n + p];
    else
        b = static_cast<std::uint8_t>(b + (one << shift));
    rises.added += one;
    rises.from[c] += one;
    c = static_cast<std::uint8_t>(c + one);
}

void FlashAnalyser::Window::settle(std::size_t slot, const Rises& rises) {
    added[slot] += rises.added;
    // Every rise is by one, and never from 255.
    for (std::size_t c = 255; c-- > 0;) {
        pixels_with[c] -= rises.from[c];
        pixels_with[c + 1] += rises.from[c];
    }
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
    number_.assign(n_, 0);
    px_.reset(n_);
    lum_.kind = 0;
    red_.kind = 1;
    // Most frames change far fewer; a larger one is committed by a pass of
    // its own.
    looked_most_ = std::clamp<std::size_t>(n_ / 4, 64, 1 << 15);
    looked_.resize(looked_most_ + static_cast<std::size_t>(w_));
    looked_numbers_.resize(looked_.size());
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

template <FlashAnalyser::Look L>
FlashCount FlashAnalyser::pass(const FlashFrame& f, std::uint64_t t_us,
                               std::span<const FlashArea> areas, Ages* ages, Listing listing) {
    constexpr bool Commit = L == Look::Show || L == Look::Commit;
    constexpr bool Check = L == Look::Check;
    // Judging whether a frame may show needs only the fast transitions and
    // those that take pixels over.
    constexpr bool judging = L == Look::Check || L == Look::Wait;
    constexpr bool counting = L != Look::Commit;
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
    // With more new colours (a palette turning), most runs of eight hold
    // one: pixels are looked at one by one.
    const bool eights = recoloured_count <= kFew;
    const auto same8 = [&](const std::uint8_t* row, const std::uint8_t* shown, int x) {
        std::uint64_t word, was;
        std::memcpy(&word, row + x, 8);
        std::memcpy(&was, shown + x, 8);
        if (word != was) return false;
        for (int i = 0; i < recoloured_count; ++i) {
            const std::uint64_t v = word ^ few[static_cast<std::size_t>(i)];
            if ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) return false;
        }
        return true;
    };
    const std::size_t slot = static_cast<std::size_t>(bin_ % kFlashBins);
    const auto t_ms = static_cast<std::uint16_t>(t_us / 1000);
    const auto fast = [&](std::size_t p, const Pixel& px, std::size_t kind) {
        // A transition in the second is the last one, less than a second
        // ago: the milliseconds' difference modulo 65536 is not ambiguous.
        const bool in_second = (kind ? red_ : lum_).count[p] > 0;
        const bool recent =
            static_cast<std::uint16_t>(t_ms - px.at[kind]) < kTransitionGapUs / 1000;
        return in_second & recent;
    };
    constexpr int over = kOverTransitions;
    // A transition of this kind takes pixel p over.
    const auto last_before_over = [&](std::size_t p, std::size_t kind) {
        return (kind ? red_ : lum_).count[p] + 1 == over;
    };
    long long lum_over = 0, red_over = 0;
    Window::Rises lum_rises, red_rises;
    const long long lum_before = lum_.at_least(over), red_before = red_.at_least(over);
    // Pixels in order, as a fill or a wipe leaves them: a pixel whose
    // record and new number are its last looked-at neighbour's ends as that
    // one did (a shown frame, counting nothing, needs no more).
    constexpr bool runs = L == Look::Commit;
    bool in_order = false;
    int run_number = -1;
    Pixel run_was{}, run_now{};
    bool run_lum = false, run_red = false;
    // Pixel p, not skipped, to show colour number n.
    const auto look = [&](std::size_t p, std::uint8_t n) __attribute__((always_inline)) {
        const std::uint32_t rgb = table.rgb[n];
        const Looks& l = table.looks[n];
        Pixel& px = px_[p];
        if (first) {
            if constexpr (Commit) {
                number_[p] = n;
                px.lum_lo = px.lum_hi = l.lum;
                px.red_lo = px.red_hi = l.red;
                px.state = l.saturated ? kRedLoSat | kRedHiSat : 0;
            }
            return;
        }
        if (rgb == shown_rgb_[number_[p]]) {
            if constexpr (Commit) number_[p] = n;
            return;
        }
        if constexpr (runs) {
            if (in_order) {
                if (n == run_number && std::memcmp(&px, &run_was, sizeof px) == 0) {
                    px = run_now;
                    number_[p] = n;
                    lum_.add(p, slot, n_, t_ms, run_lum, px, lum_rises);
                    red_.add(p, slot, n_, t_ms, run_red, px, red_rises);
                    return;
                }
                run_was = px;
                run_number = n;
            }
        }
        if constexpr (judging) {
            // Only a pixel with a transition in the last 170 ms, or one
            // transition short of too many, can make either: most of a
            // large fill is neither, and needs no more looking at.
            const auto may_count = [&](std::size_t kind) {
                return fast(p, px, kind) | last_before_over(p, kind);
            };
            if (!(may_count(0) | may_count(1))) return;
        }
        // Which way each kind turns, if it does, is worked out without
        // branches: whether a changed pixel turns is as good as random.
        std::uint8_t st = px.state;

        const int lum = l.lum;
        int lo = std::min<int>(px.lum_lo, lum), hi = std::max<int>(px.lum_hi, lum);
        const bool up = !(st & kLumUp) & (lum - lo >= kLumStep) & (lo < kLumDarker);
        const bool down = !up & !(st & kLumDown) & (hi - lum >= kLumStep) & (lum < kLumDarker);
        const bool lum_turned = up | down;
        const std::uint8_t lum_way = up ? kLumUp : kLumDown;
        st = lum_turned ? static_cast<std::uint8_t>((st & ~(kLumUp | kLumDown)) | lum_way) : st;
        lo = lum_turned ? lum : lo;
        hi = lum_turned ? lum : hi;
        // A kind's transition counted: fast, taking the pixel over, and
        // when fast its last one's age.
        const auto tally = [&](std::size_t kind, bool turned, FlashCount::Kind& k,
                               long long& over_now, auto* by_age) {
            const bool is_fast = turned & fast(p, px, kind);
            k.transitions += turned;
            k.fast += is_fast;
            over_now += turned & last_before_over(p, kind);
            if (by_age)
                (*by_age)[is_fast ? static_cast<std::uint16_t>(t_ms - px.at[kind]) : 0] += is_fast;
        };
        if constexpr (counting)
            tally(0, lum_turned, count.luminance, lum_over, ages ? &ages->luminance : nullptr);

        const int red = l.red;
        const bool below = red<px.red_lo, above = red> px.red_hi;
        const int rlo = below ? red : px.red_lo, rhi = above ? red : px.red_hi;
        const bool lo_sat = below ? l.saturated : (st & kRedLoSat) != 0;
        const bool hi_sat = above ? l.saturated : (st & kRedHiSat) != 0;
        const bool rup = !(st & kRedUp) & (red - rlo > kRedStepUnits) & (l.saturated | lo_sat);
        const bool rdown =
            !rup & !(st & kRedDown) & (rhi - red > kRedStepUnits) & (l.saturated | hi_sat);
        const bool red_turned = rup | rdown;
        if constexpr (counting)
            tally(1, red_turned, count.red, red_over, ages ? &ages->red : nullptr);
        if constexpr (Commit) {
            const std::uint8_t red_way = rup ? kRedUp : kRedDown;
            st = red_turned ? static_cast<std::uint8_t>((st & ~(kRedUp | kRedDown)) | red_way) : st;
            const bool lo_sat_now = red_turned ? l.saturated : lo_sat;
            const bool hi_sat_now = red_turned ? l.saturated : hi_sat;
            st = static_cast<std::uint8_t>((st & ~(kRedLoSat | kRedHiSat)) |
                                           (lo_sat_now ? kRedLoSat : 0) |
                                           (hi_sat_now ? kRedHiSat : 0));
            number_[p] = n;
            px.lum_lo = static_cast<std::uint16_t>(lo);
            px.lum_hi = static_cast<std::uint16_t>(hi);
            px.red_lo = static_cast<std::uint16_t>(red_turned ? red : rlo);
            px.red_hi = static_cast<std::uint16_t>(red_turned ? red : rhi);
            px.state = st;
            lum_.add(p, slot, n_, t_ms, lum_turned, px, lum_rises);
            red_.add(p, slot, n_, t_ms, red_turned, px, red_rises);
            if (runs && in_order) {
                run_now = px;
                run_lum = lum_turned;
                run_red = red_turned;
            }
        }
    };
    const auto known_too_much = [&] {
        return count.luminance.fast > limit_ || count.red.fast > limit_ ||
               lum_before + lum_over > limit_ || red_before + red_over > limit_;
    };
    // The pixels listed, each pixel's record asked for a few pixels before
    // it is looked at (they lie anywhere: most come from the cache's far
    // end); false once the frame is known to be too much, which ends a
    // check.
    const auto look_at_listed = [&] {
        constexpr std::size_t ahead = 8;
        const std::size_t n = listed_;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + ahead < n) __builtin_prefetch(&px_[looked_[i + ahead]]);
            if constexpr (Check)
                if (i % 64 == 0 && known_too_much()) return false;
            look(looked_[i], looked_numbers_[i]);
        }
        return true;
    };
    if (listing == Listing::Listed ||
        (listing == Listing::Unknown && skip_same && !recoloured_count && list_changed(f, visit))) {
        // The colours shown: only the pixels listed, showing another
        // number, can change.
        look_at_listed();
    } else {
        // New colours (or the first frame): whole runs of pixels, in order.
        in_order = true;
        for (const FlashArea& a : visit) {
            const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
            const int x1 = std::min(a.x + a.w, w_), y1 = std::min(a.y + a.h, h_);
            for (int y = y0; y < y1; ++y) {
                if constexpr (Check)
                    if (known_too_much()) break;  // the rest does not matter
                const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(y) * f.pitch;
                const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
                const std::uint8_t* shown = number_.data() + base;
                for (int x = x0; x < x1; ++x) {
                    if (skip_same) {
                        while (eights && x + 8 <= x1 && same8(row, shown, x)) x += 8;
                        if (x >= x1) break;
                        if (row[x] == shown[x] && !recoloured[row[x]]) continue;
                    }
                    look(base + static_cast<std::size_t>(x), row[x]);
                }
            }
        }
    }
    if constexpr (Commit) {
        started_ = true;
        shown_rgb_ = table.rgb;
        lum_.settle(slot, lum_rises);
        red_.settle(slot, red_rises);
    }
    // Pixels that flashed that much already, and those this frame takes
    // there (counted in already once it is shown).
    if constexpr (counting) {
        count.luminance.over = Commit ? lum_.at_least(over) : lum_before + lum_over;
        count.red.over = Commit ? red_.at_least(over) : red_before + red_over;
    }
    return count;
}

FlashCount FlashAnalyser::measure(const FlashFrame& next, std::uint64_t t_us,
                                  std::span<const FlashArea> areas) const {
    if (!started_) return {};
    // The same pass, committing nothing.
    return const_cast<FlashAnalyser*>(this)->pass<Look::Measure>(next, t_us, areas);
}

long long FlashAnalyser::pixels_in(std::span<const FlashArea> areas) const {
    long long pixels = 0;
    for (const FlashArea& a : areas) {
        const int w = std::min(a.x + a.w, w_) - std::max(a.x, 0);
        const int h = std::min(a.y + a.h, h_) - std::max(a.y, 0);
        if (w > 0 && h > 0) pixels += static_cast<long long>(w) * h;
    }
    return pixels;
}

long long FlashAnalyser::transitions_left() const {
    return limit_ - std::max(lum_.at_least(kOverTransitions), red_.at_least(kOverTransitions));
}

bool FlashAnalyser::would_be_too_much(const FlashFrame& next, std::uint64_t t_us,
                                      std::span<const FlashArea> areas) const {
    return too_much_to_show(next, t_us, areas, Listing::Unknown);
}

bool FlashAnalyser::too_much_to_show(const FlashFrame& next, std::uint64_t t_us,
                                     std::span<const FlashArea> areas, Listing listing) const {
    if (!started_) return false;
    // In the old colours only the areas are looked at, and each pixel there
    // adds one at most to any count: too few of them, with the pixels that
    // flashed too often already, cannot be too much, and need no look.
    if (!areas.empty() && same_colours(next.colours)) {
        const long long budget = transitions_left();
        if (pixels_in(areas) <= budget) return false;
        // Fewer still: only a pixel showing another number can make a
        // transition, and only one that made a transition in the second
        // can make a fast one or its eighth.
        const auto counts = [&](std::size_t p, std::uint8_t) { return in_second(p); };
        if (changed_numbers(next, areas, budget, counts) <= budget) return false;
    }
    return too_much(
        const_cast<FlashAnalyser*>(this)->pass<Look::Check>(next, t_us, areas, nullptr, listing));
}

bool FlashAnalyser::list_changed(const FlashFrame& next, std::span<const FlashArea> areas) {
    // Listed as they are found, in one look: counting stops at the end of
    // the row that takes them past looked_most_, within the room left.
    std::uint32_t* pixels = looked_.data();
    std::uint8_t* numbers = looked_numbers_.data();
    const long long found = changed_numbers(next, areas, static_cast<long long>(looked_most_),
                                            [&](std::size_t p, std::uint8_t number) {
                                                *pixels++ = static_cast<std::uint32_t>(p);
                                                *numbers++ = number;
                                                return 1;
                                            });
    listed_ = static_cast<std::size_t>(found);
    return listed_ <= looked_most_;
}

bool FlashAnalyser::show_unless_too_much(const FlashFrame& next, std::uint64_t t_us,
                                         std::span<const FlashArea> areas) {
    advance(t_us);
    const bool listable = started_ && !areas.empty() && same_colours(next.colours);
    if (!listable || !list_changed(next, areas)) {
        const Listing listing = listable ? Listing::TooMany : Listing::Unknown;
        if (too_much_to_show(next, t_us, areas, listing)) return false;
        pass<Look::Commit>(next, t_us, areas, nullptr, listing);
        return true;
    }
    // The bound would_be_too_much() takes, on the pixels listed: too few
    // of them, or of those with a transition in the second, cannot be too
    // much, and need no look before the one that shows them.
    const long long budget = transitions_left();
    bool fine = static_cast<long long>(listed_) <= budget;
    if (!fine) {
        long long recent = 0;
        for (std::size_t i = 0; i < listed_; ++i) recent += in_second(looked_[i]);
        fine = recent <= budget;
    }
    if (!fine && too_much(pass<Look::Check>(next, t_us, areas, nullptr, Listing::Listed)))
        return false;
    pass<Look::Commit>(next, t_us, areas, nullptr, Listing::Listed);
    return true;
}

std::uint64_t FlashAnalyser::may_show_at(const FlashFrame& next, std::uint64_t t_us,
                                         std::span<const FlashArea> areas) const {
    if (!started_) return t_us;
    Ages ages;
    const FlashCount c =
        const_cast<FlashAnalyser*>(this)->pass<Look::Wait>(next, t_us, areas, &ages);
    constexpr int gap = static_cast<int>(kTransitionGapUs / 1000);
    int wait_ms = 0;
    for (const auto& [fast, by_age] :
         {std::pair{c.luminance.fast, &ages.luminance}, std::pair{c.red.fast, &ages.red}}) {
        // d ms later, a transition age ms old is no longer fast when age + d >= 170.
        long long left = fast;
        for (int age = gap - 1; age >= 0 && left > limit_; --age) {
            left -= (*by_age)[static_cast<std::size_t>(age)];
            wait_ms = std::max(wait_ms, gap - age);
        }
    }
    std::uint64_t at = (t_us / 1000 + static_cast<std::uint64_t>(wait_ms)) * 1000;
    if (c.luminance.over > limit_ || c.red.over > limit_)
        at = std::max(at, (bin_ + 1) * kFlashBinUs);
    return std::max(at, t_us);
}

FlashCount FlashAnalyser::show(const FlashFrame& next, std::uint64_t t_us,
                               std::span<const FlashArea> areas) {
    advance(t_us);
    return pass<Look::Show>(next, t_us, areas);
}

bool FlashAnalyser::too_much(const FlashCount& c) const {
    return c.luminance.fast > limit_ || c.red.fast > limit_ || c.luminance.over > limit_ ||
           c.red.over > limit_;
}

FlashAnalyser::Flashes FlashAnalyser::flashes() const {
    const int lum = lum_.most(limit_), red = red_.most(limit_);
    return {lum / 2, red / 2, std::max(lum, red)};
}

bool FlashAnalyser::draws_in_new_colours(const FlashFrame& next,
                                         std::span<const std::uint32_t> colours,
                                         std::span<const FlashArea> areas) const {
    if (!started_ || !next.pixels) return false;
    const Table now(next.colours), then(colours);
    std::array<bool, kColours> changing{};
    for (std::size_t i = 0; i < kColours; ++i) changing[i] = now.rgb[i] != then.rgb[i];
    const auto counts = [&](std::size_t, std::uint8_t number) { return changing[number]; };
    return changed_numbers(next, areas, 0, counts) > 0;
}

FlashChoice FlashGuard::choose(const FlashFrame& next, const FlashFrame* shown_colours,
                               std::uint64_t t_us, std::span<const FlashArea> areas) {
    analyser_.advance(t_us);
    if (enabled_ ? analyser_.show_unless_too_much(next, t_us, areas)
                 : (analyser_.show(next, t_us, areas), true)) {
        waiting_ = false;
        return FlashChoice::Show;
    }
    if (shown_colours && !analyser_.would_be_too_much(*shown_colours, t_us, areas)) {
        if (!waiting_) waiting_ = true, waiting_since_ = t_us;
        // Drawing on in colours about to change, the frame would keep them
        // back again: after a transition's gap it waits with them.
        if (t_us - waiting_since_ < kTransitionGapUs ||
            !analyser_.draws_in_new_colours(next, shown_colours->colours, areas)) {
            analyser_.show(*shown_colours, t_us, areas);
            return FlashChoice::KeepColours;
        }
    }
    held_until_ = analyser_.may_show_at(next, t_us, areas);
    return FlashChoice::Hold;
}

}  // namespace platform::present
