/*
 * Works out where a source picture lands in a window of w by h, and which byte of a pixel holds
 * each colour. fit() centres either a whole multiple of the source or the largest picture of its
 * shape, and default_scaling() runs fit() to choose between them. Nothing is kept between calls.
 */
#include <algorithm>

#include "platform/present/presenter.hpp"

namespace platform::present {
namespace {

// a * b / c rounded, for positive values.
int scaled(long long a, long long b, long long c) {
    return static_cast<int>((2 * a * b + c) / (2 * c));
}

// The band is this many source pixels wide on each side.
constexpr int kBand = 8;

}  // namespace

Fit fit(int w, int h, const Rect& source, Scaling scaling) {
    Fit f;
    if (w <= 0 || h <= 0 || source.empty()) return f;
    const int k = std::min(w / source.w, h / source.h);
    int pw, ph;
    if (scaling == Scaling::Integer && k >= 1) {
        pw = source.w * k;
        ph = source.h * k;
    } else if (static_cast<long long>(w) * source.h <= static_cast<long long>(h) * source.w) {
        pw = w;
        // Rounding can reach 0 in a very narrow window, so one row is kept.
        ph = std::clamp(scaled(w, source.h, source.w), 1, h);
    } else {
        // Height limits here: 640 x 480 in 1000 x 700 becomes 933 x 700.
        ph = h;
        pw = std::clamp(scaled(h, source.w, source.h), 1, w);
    }
    f.averaged = pw < source.w || ph < source.h;
    f.multiple = f.averaged ? 0 : k;
    f.picture = {(w - pw) / 2, (h - ph) / 2, pw, ph};
    const int bx = scaled(kBand, pw, source.w), by = scaled(kBand, ph, source.h);
    // Clipped to the window, so the band vanishes where the picture touches an edge.
    f.band =
        intersect({f.picture.x - bx, f.picture.y - by, pw + 2 * bx, ph + 2 * by}, {0, 0, w, h});
    return f;
}

Scaling default_scaling(int w, int h, const Rect& source) {
    const Fit f = fit(w, h, source, Scaling::Sharp);
    const bool whole = f.multiple >= 1 && f.picture.w == source.w * f.multiple &&
                       f.picture.h == source.h * f.multiple;
    // 1280 x 1000 holds 640 x 480 exactly twice, giving Integer; 1000 x 700 gives Sharp.
    return whole ? Scaling::Integer : Scaling::Sharp;
}

std::optional<PixelFormat> PixelFormat::from_masks(std::uint32_t red, std::uint32_t green,
                                                   std::uint32_t blue, std::uint32_t alpha) {
    auto shift = [](std::uint32_t mask) {
        for (int s = 0; s <= 24; s += 8)
            if (mask == 0xFFu << s) return s;
        return -1;
    };
    PixelFormat f{shift(red), shift(green), shift(blue), alpha};
    // A zero mask means no alpha and passes, though shift() returns -1 for it.
    const bool alpha_ok = alpha == 0 || shift(alpha) >= 0;
    if (f.red_shift < 0 || f.green_shift < 0 || f.blue_shift < 0 || !alpha_ok) return {};
    // No byte used twice.
    const std::uint64_t sum = std::uint64_t{red} + green + blue + alpha;
    // Shared bits carry, making the sum exceed the OR.
    if (sum != (red | green | blue | alpha)) return {};
    return f;
}

}  // namespace platform::present
