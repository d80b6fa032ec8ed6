// Speed of the presenter: whole frames at the common output sizes, and the
// partial frame of a typical moment of drawing (a few short lines in the
// four mirrored corners).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/relative.hpp"
#include "bench/screens.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/graphics/graphics.hpp"
#include "platform/present/presenter.hpp"

using namespace platform::present;

namespace {

void start() {
    bench::busy_screen();
}

void whole(benchmark::State& state, int w, int h, Scaling scaling) {
    start();
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    const Target out{px.data(), w * 4, w, h, kXrgb8888};
    Presenter p(scaling);
    for (auto _ : state) {
        p.redraw();
        benchmark::DoNotOptimize(p.present(platform::vga(), true, out).data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_PresentWhole1x(benchmark::State& state) {
    whole(state, 640, 480, Scaling::Integer);
}
void BM_PresentWhole2x(benchmark::State& state) {
    whole(state, 1280, 960, Scaling::Integer);
}
void BM_PresentWholeSharp1080(benchmark::State& state) {
    whole(state, 1920, 1080, Scaling::Sharp);
}
void BM_PresentWholeShrunk(benchmark::State& state) {
    whole(state, 500, 375, Scaling::Sharp);
}
BENCHMARK(BM_PresentWhole1x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentWhole2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentWholeSharp1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentWholeShrunk)->Unit(benchmark::kMicrosecond);

// A whole frame against a copy of as many pixels (bench/bench_scaler.cpp).
[[maybe_unused]] const bool against_memcpy =
    bench::relative("BM_PresentWhole1x", "BM_MemcpyFrame/640/480") &&
    bench::relative("BM_PresentWhole2x", "BM_MemcpyFrame/1280/960") &&
    bench::relative("BM_PresentWholeSharp1080", "BM_MemcpyFrame/1920/1080") &&
    bench::relative("BM_PresentWholeShrunk", "BM_MemcpyFrame/500/375");

// Per frame: three short lines at each corner, mirrored as the program
// draws, then the frame; the lines' marking is part of the cost.
void partial(benchmark::State& state, int w, int h, Scaling scaling, bool exact = false) {
    start();
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    const Target out{px.data(), w * 4, w, h, kXrgb8888};
    Presenter p(scaling);
    p.set_exact_changes(exact);
    p.present(platform::vga(), true, out);
    int step = 0;
    for (auto _ : state) {
        ++step;
        bgi::setcolor(step % 16);
        for (int i = 0; i < 3; ++i) {
            const int x = 20 + (step * 7 + i * 11) % 200, y = 20 + (step * 5 + i * 13) % 150;
            const int dx = 12, dy = 8;
            bgi::line(x, y, x + dx, y + dy);
            bgi::line(639 - x, y, 639 - x - dx, y + dy);
            bgi::line(x, 479 - y, x + dx, 479 - y - dy);
            bgi::line(639 - x, 479 - y, 639 - x - dx, 479 - y - dy);
        }
        benchmark::DoNotOptimize(p.present(platform::vga(), true, out).data());
    }
}

void BM_PresentPartial2x(benchmark::State& state) {
    partial(state, 1280, 960, Scaling::Integer);
}
void BM_PresentPartialSharp1080(benchmark::State& state) {
    partial(state, 1920, 1080, Scaling::Sharp);
}
BENCHMARK(BM_PresentPartial2x)->Unit(benchmark::kMicrosecond);
void BM_PresentPartialSharp2160(benchmark::State& state) {
    partial(state, 3840, 2160, Scaling::Sharp);
}
// The same converting only the changed blocks, as the X screensaver does.
void BM_PresentPartialExactSharp1080(benchmark::State& state) {
    partial(state, 1920, 1080, Scaling::Sharp, true);
}
void BM_PresentPartialExactSharp2160(benchmark::State& state) {
    partial(state, 3840, 2160, Scaling::Sharp, true);
}
BENCHMARK(BM_PresentPartialSharp1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentPartialSharp2160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentPartialExactSharp1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentPartialExactSharp2160)->Unit(benchmark::kMicrosecond);

// What marking costs the drawing, frames included: random lines or pixels,
// a look at the changes after every batch (compare BM_Line, BM_Putpixel).
template <class Draw>
void marking(benchmark::State& state, int batch, Draw draw) {
    start();
    std::uint64_t seen = 0, rng = 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            rng = rng * 6364136223846793005ull + 1442695040888963407ull;
            draw(rng >> 16);
        }
        benchmark::DoNotOptimize(platform::vga().changes.take(seen));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
void BM_PresentMarking200Lines(benchmark::State& state) {
    marking(state, 200, [](std::uint64_t v) {
        bgi::line(v % 640, (v >> 10) % 480, (v >> 20) % 640, (v >> 30) % 480);
    });
}
void BM_PresentMarking10000Pixels(benchmark::State& state) {
    marking(state, 10000,
            [](std::uint64_t v) { bgi::putpixel(v % 640, (v >> 10) % 480, (v >> 20) & 15); });
}
BENCHMARK(BM_PresentMarking200Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentMarking10000Pixels)->Unit(benchmark::kMicrosecond);

// Nothing drawn: what a frame costs to find that out.
void BM_PresentUnchanged(benchmark::State& state) {
    start();
    std::vector<std::uint32_t> px(1280 * 960);
    const Target out{px.data(), 1280 * 4, 1280, 960, kXrgb8888};
    Presenter p(Scaling::Integer);
    p.present(platform::vga(), true, out);
    for (auto _ : state) benchmark::DoNotOptimize(p.present(platform::vga(), true, out).data());
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
