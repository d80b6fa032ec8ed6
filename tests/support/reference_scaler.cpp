#include "tests/support/reference_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace reference {
namespace {

using std::size_t;

long long floor_div(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The reverse tables: which outputs read each source pixel.
void finish(Axis& x, int source) {
    x.lo.assign(static_cast<size_t>(source), x.out);
    x.hi.assign(static_cast<size_t>(source), -1);
    int* lo = x.lo.data();
    int* hi = x.hi.data();
    auto reads = [&](int s, int d) { lo[s] = std::min(lo[s], d), hi[s] = std::max(hi[s], d); };
    for (int d = 0; d < x.out; ++d) {
        if (x.kind == Axis::Kind::Box) {
            for (int j = 0; j < x.max_taps; ++j) {
                const auto i = static_cast<size_t>(d * x.max_taps + j);
                if (x.tap_w[i]) reads(x.tap[i], d);
            }
        } else {
            reads(x.a[static_cast<size_t>(d)], d);
            if (x.w[static_cast<size_t>(d)] != 0) reads(x.b[static_cast<size_t>(d)], d);
        }
    }
    // A source pixel no output reads (a box's sliver of no weight) reaches
    // as far as its neighbours do.
    for (int s = 1; s < source; ++s) hi[s] = std::max(hi[s], hi[s - 1]);
    for (int s = source - 2; s >= 0; --s) lo[s] = std::min(lo[s], lo[s + 1]);
}

Axis two_tap(int out) {
    Axis x;
    x.kind = Axis::Kind::TwoTap;
    x.out = out;
    x.a.resize(static_cast<size_t>(out));
    x.b.resize(static_cast<size_t>(out));
    x.w.assign(static_cast<size_t>(out), 0);
    return x;
}

}  // namespace

Axis Axis::whole(int source, int multiple) {
    Axis x = two_tap(source * multiple);
    x.kind = Kind::Whole;
    x.multiple = multiple;
    for (int d = 0; d < x.out; ++d)
        x.a[static_cast<size_t>(d)] = x.b[static_cast<size_t>(d)] =
            static_cast<std::uint16_t>(d / multiple);
    finish(x, source);
    return x;
}

// Up by the whole multiple k (nearest), then bilinear to the final size:
// output d samples the k-fold picture at (d + 1/2) U / D - 1/2.
Axis Axis::sharp(int source, int out) {
    const int k = out / source;
    if (out == source * k) return whole(source, k);
    Axis x = two_tap(out);
    const long long u = static_cast<long long>(source) * k, d2 = 2LL * out;
    for (int d = 0; d < out; ++d) {
        const long long num = (2LL * d + 1) * u - out;  // sample position, in 1 / (2 out)
        long long i = floor_div(num, d2), frac = num - i * d2;
        if (i < 0) i = 0, frac = 0;
        if (i >= u - 1) i = u - 1, frac = 0;
        int w = static_cast<int>((frac * 256 + out) / d2);
        int a = static_cast<int>(i / k), b = static_cast<int>(std::min(i + 1, u - 1) / k);
        if (w == 256) a = b, w = 0;
        if (a == b) w = 0;
        x.a[static_cast<size_t>(d)] = static_cast<std::uint16_t>(a);
        x.b[static_cast<size_t>(d)] = static_cast<std::uint16_t>(w ? b : a);
        x.w[static_cast<size_t>(d)] = static_cast<std::uint16_t>(w);
    }
    finish(x, source);
    return x;
}

Axis Axis::nearest(int source, int out) {
    const int k = out / source;
    if (out == source * k) return whole(source, k);
    Axis x = two_tap(out);
    for (int d = 0; d < out; ++d)
        x.a[static_cast<size_t>(d)] = x.b[static_cast<size_t>(d)] =
            static_cast<std::uint16_t>((2LL * d + 1) * source / (2LL * out));
    finish(x, source);
    return x;
}

// Output d covers source [d S / D, (d + 1) S / D); each source pixel counts
// by its share of that, the shares rounded so they add up to 256. Every
// output gets as many taps as the most any needs (a loop of a fixed count),
// the spare ones of no weight.
Axis Axis::box(int source, int out) {
    Axis x;
    x.kind = Kind::Box;
    x.out = out;
    const long long S = source, D = out;
    std::vector<std::vector<std::pair<int, int>>> taps(static_cast<size_t>(out));
    x.max_taps = 1;
    for (long long d = 0; d < D; ++d) {
        auto& t = taps[static_cast<size_t>(d)];
        const long long start = d * S, end = (d + 1) * S;  // in 1 / D
        long long covered = 0, given = 0;
        for (long long i = start / D; i * D < end; ++i) {
            covered += std::min(end, (i + 1) * D) - std::max(start, i * D);
            const long long upto = (covered * 256 + S / 2) / S;
            if (upto > given) t.emplace_back(static_cast<int>(i), static_cast<int>(upto - given));
            given = upto;
        }
        x.max_taps = std::max(x.max_taps, static_cast<int>(t.size()));
    }
    for (const auto& t : taps)
        for (int j = 0; j < x.max_taps; ++j) {
            const bool real = j < static_cast<int>(t.size());
            x.tap.push_back(static_cast<std::uint16_t>(real ? t[static_cast<size_t>(j)].first
                                                            : t.back().first));
            x.tap_w.push_back(
                static_cast<std::uint16_t>(real ? t[static_cast<size_t>(j)].second : 0));
        }
    finish(x, source);
    return x;
}

void Scaler::build(const Fit& fit, const Rect& source, Scaling scaling) {
    source_ = source;
    const Rect& p = fit.picture;
    if (fit.averaged) {
        x_ = Axis::box(source.w, p.w);
        y_ = Axis::box(source.h, p.h);
    } else if (scaling == Scaling::Nearest) {
        x_ = Axis::nearest(source.w, p.w);
        y_ = Axis::nearest(source.h, p.h);
    } else {
        // Integer fits make whole multiples here too.
        x_ = Axis::sharp(source.w, p.w);
        y_ = Axis::sharp(source.h, p.h);
    }
    slots_ = y_.kind == Axis::Kind::Box ? y_.max_taps + 1 : 2;
    lines_.assign(static_cast<size_t>(slots_) * static_cast<size_t>(p.w), 0);
    tags_.assign(static_cast<size_t>(slots_), -1);
    sums_.assign(static_cast<size_t>(p.w) * 4, 0);
    colours_.assign(static_cast<size_t>(source.w), 0);
    next_.assign(static_cast<size_t>(p.w), 0);
    weights_.clear();
    if (x_.kind == Axis::Kind::TwoTap)
        for (std::uint16_t w : x_.w) weights_.insert(weights_.end(), 4, w);
}

// Source row s (of the source rectangle) scaled across, picture columns x0 .. x1 - 1.
const std::uint32_t* Scaler::row(const Framebuffer& fb, const std::uint32_t* lut, int s, int x0,
                                 int x1) {
    const auto slot = static_cast<size_t>(s % slots_);
    std::uint32_t* line = lines_.data() + slot * static_cast<size_t>(x_.out);
    if (tags_[slot] == s) return line;
    tags_[slot] = s;
    const std::uint8_t* src = fb.row(source_.y + s) + source_.x;
    const int n = x1 - x0;
    switch (x_.kind) {
        case Axis::Kind::Whole: {
            const int k = x_.multiple;
            if (k == 1) {
                for (int i = 0; i < n; ++i) line[i] = lut[src[x0 + i] & 15];
                break;
            }
            // Each source pixel k times; the range may start and end inside one.
            std::uint32_t* o = line;
            int d = x0;
            const int head = std::min(x1, (x0 / k + 1) * k);
            for (const std::uint32_t c = lut[src[x0 / k] & 15]; d < head; ++d) *o++ = c;
            const int body = std::max(d, x1 / k * k);
            int si = d / k;
            if (k == 2) {
                for (; d < body; d += 2, o += 2, ++si) o[0] = o[1] = lut[src[si] & 15];
            } else {
                for (; d < body; d += k, o += k, ++si) std::fill_n(o, k, lut[src[si] & 15]);
            }
            if (d < x1) std::fill(o, o + (x1 - d), lut[src[si] & 15]);
            break;
        }
        case Axis::Kind::TwoTap: {
            // Each source pixel through the palette once, then every output
            // pixel blended from its two, byte by byte (the weight is 0 away
            // from the seams), in loops the compiler turns into vector code.
            const std::uint16_t *a = x_.a.data(), *b = x_.b.data();
            const int s0 = a[x0], s1 = b[x1 - 1];
            std::uint32_t* colours = colours_.data();
            for (int i = s0; i <= s1; ++i) colours[i - s0] = lut[src[i] & 15];
            std::uint32_t* next = next_.data();
            for (int d = x0; d < x1; ++d) {
                line[d - x0] = colours[a[d] - s0];
                next[d - x0] = colours[b[d] - s0];
            }
            auto* out = reinterpret_cast<std::uint8_t*>(line);
            const auto* other = reinterpret_cast<const std::uint8_t*>(next);
            const std::uint16_t* w = weights_.data() + static_cast<size_t>(x0) * 4;
            for (size_t j = 0; j < static_cast<size_t>(n) * 4; ++j)
                out[j] =
                    static_cast<std::uint8_t>((out[j] * (256 - w[j]) + other[j] * w[j] + 128) >> 8);
            break;
        }
        case Axis::Kind::Box: {
            // Two channels of a pixel at a time, 16 bits each: a byte times
            // weights adding up to 256 fits.
            constexpr std::uint32_t m = 0x00FF00FF, half = 0x00800080;
            const int n_taps = x_.max_taps;
            const std::uint16_t *tap = x_.tap.data(), *tap_w = x_.tap_w.data();
            const int s0 = tap[x0 * n_taps], s1 = tap[x1 * n_taps - 1];
            std::uint32_t* colours = colours_.data();
            for (int i = s0; i <= s1; ++i) colours[i - s0] = lut[src[i] & 15];
            for (int d = x0; d < x1; ++d) {
                std::uint32_t even = half, odd = half;
                for (int i = d * n_taps; i < (d + 1) * n_taps; ++i) {
                    const std::uint32_t p = colours[tap[i] - s0], w = tap_w[i];
                    even += (p & m) * w;
                    odd += (p >> 8 & m) * w;
                }
                line[d - x0] = (even >> 8 & m) | (odd & ~m);
            }
            break;
        }
    }
    return line;
}

void Scaler::convert(const Framebuffer& fb, const std::uint32_t* lut, std::uint8_t* picture,
                     int pitch, const Rect& r) {
    if (r.empty()) return;
    std::fill(tags_.begin(), tags_.end(), -1);
    const int x0 = r.x, x1 = r.x + r.w;
    const auto bytes = static_cast<size_t>(r.w) * 4;
    for (int y = r.y; y < r.y + r.h; ++y) {
        std::uint8_t* out = picture + static_cast<std::ptrdiff_t>(y) * pitch + x0 * 4;
        const auto yy = static_cast<size_t>(y);
        if (y_.kind == Axis::Kind::Box) {
            // Rows summed byte by byte: each byte times weights adding up
            // to 256 stays within 16 bits.
            std::uint16_t* sum = sums_.data();
            std::fill_n(sum, bytes, std::uint16_t{128});
            for (int i = y * y_.max_taps; i < (y + 1) * y_.max_taps; ++i) {
                if (!y_.tap_w[static_cast<size_t>(i)]) continue;
                const auto* line = reinterpret_cast<const std::uint8_t*>(
                    row(fb, lut, y_.tap[static_cast<size_t>(i)], x0, x1));
                const std::uint16_t w = y_.tap_w[static_cast<size_t>(i)];
                for (size_t j = 0; j < bytes; ++j)
                    sum[j] = static_cast<std::uint16_t>(sum[j] + line[j] * w);
            }
            for (size_t j = 0; j < bytes; ++j) out[j] = static_cast<std::uint8_t>(sum[j] >> 8);
            continue;
        }
        const int a = y_.a[yy];
        const std::uint16_t w = y_.w[yy];
        const auto* top = reinterpret_cast<const std::uint8_t*>(row(fb, lut, a, x0, x1));
        if (w == 0) {
            std::memcpy(out, top, bytes);
            continue;
        }
        const auto* bottom = reinterpret_cast<const std::uint8_t*>(row(fb, lut, y_.b[yy], x0, x1));
        const auto v = static_cast<std::uint16_t>(256 - w);
        for (size_t j = 0; j < bytes; ++j)
            out[j] = static_cast<std::uint8_t>((top[j] * v + bottom[j] * w + 128) >> 8);
    }
}

}  // namespace reference
