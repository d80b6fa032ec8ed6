#include "platform/present/scaler.hpp"

#include <algorithm>
#include <cstring>

namespace platform::present {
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

namespace {

// Group tables of more pixels than this and columns are blended as they
// come rather than looked up (the tables would outgrow the second-level
// cache and cost more to build at each change of palette than they save).
constexpr std::size_t kMaxTablePixels = 16384;

// Rows of at most this many bytes are asked for ahead as they are converted.
constexpr std::size_t kNarrowRow = 1024;

// n pixels from `from` to `to`, n a multiple of 4 known to the compiler
// for the common widths, so that each is a few whole vector stores.
template <int N>
void put(std::uint32_t* to, const std::uint32_t* from) {
    std::memcpy(to, from, N * 4);
}

// p towards q by w / 256, byte by byte, each rounded: two bytes of a pixel
// at a time in 16-bit lanes (a byte times weights adding up to 256 fits).
inline std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
    constexpr std::uint32_t m = 0x00FF00FF, half = 0x00800080;
    const std::uint32_t v = 256 - w;
    const std::uint32_t even = ((p & m) * v + (q & m) * w + half) >> 8 & m;
    const std::uint32_t odd = ((p >> 8 & m) * v + (q >> 8 & m) * w + half) & ~m;
    return even | odd;
}

// n bytes of `top` towards `bottom` by w / 256, each rounded. 16-bit
// arithmetic throughout (the sum stays below 65536), so that the loop
// becomes vector code on 16-bit lanes.
void blend_rows(std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* bottom,
                std::size_t n, std::uint16_t w) {
    const auto v = static_cast<std::uint16_t>(256 - w);
    for (std::size_t j = 0; j < n; ++j)
        out[j] = static_cast<std::uint8_t>(
            static_cast<std::uint16_t>(top[j] * v + bottom[j] * w + 128) >> 8);
}

}  // namespace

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
    tags_.assign(static_cast<size_t>(slots_), -1);
    sums_.assign(static_cast<size_t>(p.w) * 4, 0);
    colours_.assign(static_cast<size_t>(source.w), 0);

    group_width_ = 0;
    group_start_.clear();
    group_table_.clear();
    shapes_.clear();
    tables_.clear();
    tables_ready_ = false;
    pairs_.assign(static_cast<size_t>(source.w), 0);
    build_groups(source.w);
    line_stride_ = static_cast<size_t>(p.w) + 2 * static_cast<size_t>(group_width_);
    lines_.assign(static_cast<size_t>(slots_) * line_stride_, 0);
}

void Scaler::build_groups(int n) {
    if (x_.kind != Axis::Kind::TwoTap) return;
    // Each column reads source pixel a alone, or blends it with a + 1; in
    // order, and within a group its own colour before the seams.
    const std::uint16_t *a = x_.a.data(), *b = x_.b.data(), *w = x_.w.data();
    for (int d = 0; d < x_.out; ++d) {
        if (w[d] != 0 && b[d] != a[d] + 1) return;
        if (d == 0) continue;
        if (a[d] < a[d - 1] || (a[d] == a[d - 1] && w[d] == 0 && w[d - 1] != 0)) return;
    }
    std::vector<int> start(static_cast<size_t>(n) + 1, x_.out);
    for (int d = x_.out - 1; d >= 0; --d) start[a[d]] = d;
    for (int i = n - 1; i >= 0; --i)
        start[static_cast<size_t>(i)] =
            std::min(start[static_cast<size_t>(i)], start[static_cast<size_t>(i) + 1]);
    int widest = 1;
    std::vector<int> shape_of(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int d0 = start[static_cast<size_t>(i)], d1 = start[static_cast<size_t>(i) + 1];
        widest = std::max(widest, d1 - d0);
        const std::vector<std::uint16_t> shape(w + d0, w + d1);
        auto found = std::find(shapes_.begin(), shapes_.end(), shape);
        if (found == shapes_.end()) found = shapes_.insert(shapes_.end(), shape);
        shape_of[static_cast<size_t>(i)] = static_cast<int>(found - shapes_.begin());
    }
    const int width = (widest + 3) / 4 * 4;
    const size_t pixels = shapes_.size() * 256 * static_cast<size_t>(width);
    if (width > 16 || pixels > kMaxTablePixels) {
        shapes_.clear();
        return;
    }
    group_width_ = width;
    group_start_.assign(start.begin(), start.end() - 1);
    for (int t : shape_of)
        group_table_.push_back(static_cast<std::uint32_t>(t) * 256 *
                               static_cast<std::uint32_t>(width));
    tables_.assign(pixels, 0);
}

void Scaler::make_tables(const std::uint32_t* lut) {
    if (tables_ready_ && std::equal(lut, lut + 16, table_lut_)) return;
    std::copy(lut, lut + 16, table_lut_);
    tables_ready_ = true;
    std::uint32_t* t = tables_.data();
    for (const auto& shape : shapes_)
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j, t += group_width_)
                for (size_t k = 0; k < shape.size(); ++k)
                    t[k] = shape[k] ? blend(lut[i], lut[j], shape[k]) : lut[i];
}

const std::uint32_t* Scaler::row(const Framebuffer& fb, const std::uint32_t* lut, int s, int x0,
                                 int x1) {
    const size_t slot = slot_of(s);
    std::uint32_t* line = slot_line(slot);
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
            const std::uint16_t *a = x_.a.data(), *b = x_.b.data();
            const int s0 = a[x0], s1 = b[x1 - 1];
            if (group_width_ == 0) {
                // Each source pixel through the palette once, then each
                // column from its one or two.
                const std::uint16_t* w = x_.w.data();
                std::uint32_t* colours = colours_.data();
                for (int i = s0; i <= s1; ++i) colours[i] = lut[src[i] & 15];
                for (int d = x0; d < x1; ++d)
                    line[d - x0] = w[d] ? blend(colours[a[d]], colours[b[d]], w[d]) : colours[a[d]];
                break;
            }
            // Each source pixel with the next as a pair of colour numbers,
            // then each group whole from its table: a few vector stores,
            // each running on into the next group's columns (written next)
            // or the spare pixels on either side of the line.
            std::uint8_t* pairs = pairs_.data();
            for (int i = s0; i < s1; ++i)
                pairs[i] = static_cast<std::uint8_t>((src[i] & 15) << 4 | (src[i + 1] & 15));
            pairs[s1] = static_cast<std::uint8_t>((src[s1] & 15) * 17);
            const std::uint32_t* t = tables_.data();
            const int* start = group_start_.data();
            const std::uint32_t* table = group_table_.data();
            const auto groups = [&]<int N>() {
                for (int i = s0; i <= s1; ++i)
                    put<N>(line + (std::min(start[i], x1) - x0),
                           t + table[i] + pairs[i] * static_cast<std::uint32_t>(N));
            };
            switch (group_width_) {
                case 4:
                    groups.operator()<4>();
                    break;
                case 8:
                    groups.operator()<8>();
                    break;
                case 12:
                    groups.operator()<12>();
                    break;
                default:
                    groups.operator()<16>();
                    break;
            }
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
    if (group_width_) make_tables(lut);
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
                    this->line(fb, lut, y_.tap[static_cast<size_t>(i)], x0, x1));
                const std::uint16_t w = y_.tap_w[static_cast<size_t>(i)];
                for (size_t j = 0; j < bytes; ++j)
                    sum[j] = static_cast<std::uint16_t>(sum[j] + line[j] * w);
            }
            for (size_t j = 0; j < bytes; ++j) out[j] = static_cast<std::uint8_t>(sum[j] >> 8);
            continue;
        }
        // A narrow rectangle's rows lie a pitch apart, past what the
        // hardware fetches ahead, in a picture mostly out of the cache: the
        // row two below is asked for while this one is written.
        if (bytes <= kNarrowRow && y + 2 < r.y + r.h) {
            const std::uint8_t* ahead = out + 2 * static_cast<std::ptrdiff_t>(pitch);
            for (size_t j = 0; j < bytes; j += 64) __builtin_prefetch(ahead + j);
            __builtin_prefetch(ahead + bytes - 1);
        }
        const int a = y_.a[yy];
        const std::uint16_t w = y_.w[yy];
        const auto* top = reinterpret_cast<const std::uint8_t*>(line(fb, lut, a, x0, x1));
        if (w == 0) {
            std::memcpy(out, top, bytes);
            continue;
        }
        const auto* bottom = reinterpret_cast<const std::uint8_t*>(line(fb, lut, y_.b[yy], x0, x1));
        blend_rows(out, top, bottom, bytes, w);
    }
}

}  // namespace platform::present
