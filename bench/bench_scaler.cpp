// The scaler against what it should cost: a straightforward loop written
// for the one case of 640 x 480 into 1920 x 1080 (2.25x, nine output pixels
// from every four source pixels), which checks before it is timed that it
// gives the presenter's frame exactly; a copy of a frame of each size; and
// the scaler it replaced, on the same pictures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/relative.hpp"
#include "bench/screens.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/scaler.hpp"
#include "tests/support/reference_scaler.hpp"

using namespace platform::present;
using platform::kWholeScreen;
using platform::Rect;

namespace {

// At 2.25x the 480 rows fill all 1080, and 640 columns become the 1440 written out below; what is
// left of the width lies at the sides.
constexpr int kW = 1920, kH = 1080;
constexpr int kSrcW = platform::Framebuffer::width, kSrcH = platform::Framebuffer::height;

// One period of the 4:9 pattern, from output 1 on (output 0 and the last
// one copy the edge pixel): source pixel 4p + kOff[j] blended towards the
// next by kWeight[j] / 256.
constexpr int kOff[9] = {0, 0, 1, 1, 2, 2, 3, 3, 3};
constexpr std::uint32_t kWeight[9] = {0, 185, 0, 128, 0, 71, 0, 14, 242};

// Blends two channels per multiplication, each in a 16-bit lane. As the weights add up to 256, a
// lane reaches at most 255 * 256 + 128 = 65408 and can't carry into its neighbour. Halfway between
// 0 and 255 gives (255 * 128 + 128) >> 8 = 128.
inline std::uint32_t blend(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
    constexpr std::uint32_t m = 0x00FF00FF, half = 0x00800080;
    const std::uint32_t v = 256 - w;
    const std::uint32_t even = ((p & m) * v + (q & m) * w + half) >> 8 & m;
    // These channels were shifted down before multiplying, so the result already sits in its own
    // byte and needs only the mask.
    const std::uint32_t odd = ((p >> 8 & m) * v + (q >> 8 & m) * w + half) & ~m;
    return even | odd;
}

// Source row `s` scaled across into `line` (1440 pixels).
void plain_line(const std::uint8_t* src, const std::uint32_t* lut, std::uint32_t* line) {
    std::uint32_t c[kSrcW + 1];
    // The mask keeps the index inside the sixteen-entry table whatever the pixel byte holds.
    for (int i = 0; i < kSrcW; ++i) c[i] = lut[src[i] & 15];
    c[kSrcW] = c[kSrcW - 1];
    line[0] = c[0];
    std::uint32_t* o = line + 1;
    // 160 groups of nine after output 0 would make 1441 pixels, one too many, so the last group
    // writes eight: its o[7] is output 1439, and an o[8] would land past the line.
    for (int p = 0; p < kSrcW / 4; ++p, o += 9) {
        const std::uint32_t* s = c + 4 * p;
        o[0] = s[0];
        o[1] = blend(s[0], s[1], 185);
        o[2] = s[1];
        o[3] = blend(s[1], s[2], 128);
        o[4] = s[2];
        o[5] = blend(s[2], s[3], 71);
        o[6] = s[3];
        if (p + 1 < kSrcW / 4) {
            o[7] = blend(s[3], s[4], 14);
            o[8] = blend(s[3], s[4], 242);
        } else {
            o[7] = s[3];  // the last output
        }
    }
}

// A rectangle with no width or height writes nothing, so a strip that fit() leaves empty needs no
// test.
void fill(std::uint32_t* px, const Rect& r, std::uint32_t v) {
    for (int y = r.y; y < r.y + r.h; ++y) std::fill_n(px + y * kW + r.x, r.w, v);
}

void plain_frame(const platform::Vga& vga, std::uint32_t* px) {
    // Worked out on the first call only, as it depends on nothing but constants.
    static const Fit f = fit(kW, kH, kWholeScreen, Scaling::Sharp);
    std::uint32_t lut[16];
    for (int i = 0; i < 16; ++i)
        lut[i] =
            kXrgb8888.pixel(platform::ega_to_rgb(vga.palette[static_cast<std::size_t>(i)] & 63));
    const std::uint32_t border = kXrgb8888.pixel(platform::ega_to_rgb(vga.border & 63));
    const Rect& b = f.band;
    const Rect& p = f.picture;
    // Black outside the band, then the border colour between band and picture. Only the sides are
    // painted; the rows above and below need nothing because the picture is as tall as the output.
    fill(px, {0, 0, b.x, kH}, 0);
    fill(px, {b.x + b.w, 0, kW - b.x - b.w, kH}, 0);
    fill(px, {b.x, 0, p.x - b.x, kH}, border);
    fill(px, {p.x + p.w, 0, b.x + b.w - p.x - p.w, kH}, border);

    // Two scaled source rows, the upper and the lower of each seam.
    static std::uint32_t lines[2][1440];
    // Starts at -1 on every call: the static lines still hold the last frame's rows, which must
    // not pass for this one's.
    int held[2] = {-1, -1};
    auto line = [&](int s) -> const std::uint32_t* {
        // The slot is chosen by the row's parity, so rows s and s + 1 never share one and both
        // pointers in seam() stay valid. Rows are asked for in rising order, so each is scaled
        // just once a frame.
        std::uint32_t* l = lines[s & 1];
        if (held[s & 1] != s) plain_line(vga.screen.row(s), lut, l), held[s & 1] = s;
        return l;
    };
    auto copy = [&](int y, int s) { std::memcpy(px + y * kW + p.x, line(s), 1440 * 4); };
    // The same sum and rounding as blend(), a byte at a time; 65408 at most, so it fits 16 bits
    // before the shift.
    auto seam = [&](int y, int s, std::uint32_t w) {
        const auto* top = reinterpret_cast<const std::uint8_t*>(line(s));
        const auto* bottom = reinterpret_cast<const std::uint8_t*>(line(s + 1));
        auto* out = reinterpret_cast<std::uint8_t*>(px + y * kW + p.x);
        const auto v = static_cast<std::uint16_t>(256 - w), u = static_cast<std::uint16_t>(w);
        for (int j = 0; j < 1440 * 4; ++j)
            out[j] = static_cast<std::uint8_t>(
                static_cast<std::uint16_t>(top[j] * v + bottom[j] * u + 128) >> 8);
    };
    copy(0, 0);
    for (int q = 0; q < kSrcH / 4; ++q) {
        const int y = 1 + 9 * q, s = 4 * q;
        for (int j = 0; j < 9; ++j) {
            // In the last group y is 1072, so j = 7 is row 1079, the bottom one. It copies source
            // row 479; going on would read row 480 and write row 1080, neither of which exists.
            if (q + 1 == kSrcH / 4 && j == 7) {
                copy(y + j, s + 3);
                break;
            }
            // Rows of weight 0 equal one source row, so they are copied without blending: four of
            // every nine.
            if (kWeight[j] == 0)
                copy(y + j, s + kOff[j]);
            else
                seam(y + j, s + kOff[j], kWeight[j]);
        }
    }
}

void BM_SharpPlainLoop1080(benchmark::State& state) {
    bench::busy_screen();
    const platform::Vga& vga = platform::vga();
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH), want(px.size());
    plain_frame(vga, px.data());
    Presenter(Scaling::Sharp).present(vga, true, {want.data(), kW * 4, kW, kH, kXrgb8888});
    // A fast loop that draws something else would be no measure, so every pixel is compared,
    // borders included. SkipWithError doesn't leave the function, hence the return.
    if (px != want) {
        state.SkipWithError("the plain loop's frame differs from the presenter's");
        return;
    }
    for (auto _ : state) {
        plain_frame(vga, px.data());
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_SharpPlainLoop1080)->Unit(benchmark::kMicrosecond);

// The picture alone (no border, no black), by the production scaler and by
// the one it replaced, from the same screen.
template <class S>
void picture(benchmark::State& state, int w, int h, Scaling scaling) {
    bench::busy_screen();
    const platform::Vga& vga = platform::vga();
    const Fit f = fit(w, h, kWholeScreen, scaling);
    std::uint32_t lut[16];
    for (int i = 0; i < 16; ++i)
        lut[i] =
            kXrgb8888.pixel(platform::ega_to_rgb(vga.palette[static_cast<std::size_t>(i)] & 63));
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    // The address of the picture's top left pixel inside the frame. The stride passed to convert()
    // is still the whole frame's, w * 4 bytes.
    auto* origin = reinterpret_cast<std::uint8_t*>(px.data() + f.picture.y * w + f.picture.x);
    S scaler;
    // Done before the timed loop, so the figures are for converting alone.
    scaler.build(f, kWholeScreen, scaling);
    for (auto _ : state) {
        // The rectangle counts from the picture's corner, not the frame's, since origin has
        // already moved there.
        scaler.convert(vga.screen, lut, origin, w * 4, {0, 0, f.picture.w, f.picture.h});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * f.picture.w * f.picture.h);
}
#define PICTURE(name, w, h, scaling)                           \
    void BM_Scaler##name(benchmark::State& s) {                \
        picture<Scaler>(s, w, h, scaling);                     \
    }                                                          \
    void BM_ScalerReference##name(benchmark::State& s) {       \
        picture<reference::Scaler>(s, w, h, scaling);          \
    }                                                          \
    BENCHMARK(BM_Scaler##name)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_ScalerReference##name)->Unit(benchmark::kMicrosecond);
// The names formed here are repeated as strings in the comparisons at the end, so change both
// together.
PICTURE(Sharp1080, 1920, 1080, Scaling::Sharp)
PICTURE(Sharp2160, 3840, 2160, Scaling::Sharp)
PICTURE(Integer2x, 1280, 960, Scaling::Integer)
PICTURE(Nearest1080, 1920, 1080, Scaling::Nearest)
PICTURE(Shrunk, 500, 375, Scaling::Sharp)
#undef PICTURE

// A copy of a whole frame of w x h pixels, the floor for any conversion.
void BM_MemcpyFrame(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0) * state.range(1));
    // Both vectors are filled on creation, so their memory has been written before the first timed
    // copy.
    std::vector<std::uint32_t> from(n, 0x123456), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
// The sizes become part of the benchmark's name, as in BM_MemcpyFrame/1920/1080, and the
// comparisons refer to it in that form.
BENCHMARK(BM_MemcpyFrame)
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1920, 1080})
    ->Args({500, 375})
    ->Unit(benchmark::kMicrosecond);

// Chained with &&, so a false from one call skips those after it.
[[maybe_unused]] const bool against =
    bench::relative("BM_SharpPlainLoop1080", "BM_MemcpyFrame/1920/1080") &&
    bench::relative("BM_PresentWholeSharp1080", "BM_SharpPlainLoop1080") &&
    bench::relative("BM_ScalerSharp1080", "BM_ScalerReferenceSharp1080") &&
    bench::relative("BM_ScalerSharp2160", "BM_ScalerReferenceSharp2160") &&
    bench::relative("BM_ScalerInteger2x", "BM_ScalerReferenceInteger2x") &&
    bench::relative("BM_ScalerNearest1080", "BM_ScalerReferenceNearest1080") &&
    bench::relative("BM_ScalerShrunk", "BM_ScalerReferenceShrunk");

}  // namespace
