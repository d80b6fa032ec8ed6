// What the flash guard costs the presenter: a colour rotation every frame
// (the worst case: every pixel looked at twice), and a frame of ordinary
// drawing, each with and without the guard.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/screens.hpp"
#include "platform/bgi/graphics.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/present/presenter.hpp"

using namespace platform::present;

namespace {

void rotate(benchmark::State& state, bool guarded) {
    bench::busy_screen();
    const int w = 1280, h = 960;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    const Target out{px.data(), w * 4, w, h, kXrgb8888};
    Presenter p(Scaling::Integer);
    p.set_flash_guard(guarded);
    std::uint64_t t = 0;
    platform::Vga& vga = platform::vga();
    for (auto _ : state) {
        const std::uint8_t first = vga.palette[1];
        for (int i = 1; i < 15; ++i) vga.palette[i] = vga.palette[i + 1];
        vga.palette[15] = first;
        benchmark::DoNotOptimize(p.present(vga, true, out, t += 1000000 / 60).data());
    }
}

void draw(benchmark::State& state, bool guarded) {
    bench::busy_screen();
    const int w = 1280, h = 960;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    const Target out{px.data(), w * 4, w, h, kXrgb8888};
    Presenter p(Scaling::Integer);
    p.set_flash_guard(guarded);
    std::uint64_t t = 0;
    int i = 0;
    for (auto _ : state) {
        bgi::setcolor(++i % 16);
        for (int k = 0; k < 4; ++k) bgi::line(100 + k * 100, 100, 300 + k * 50, 200 + i % 200);
        benchmark::DoNotOptimize(p.present(platform::vga(), true, out, t += 1000000 / 60).data());
    }
}

void BM_FlashRotateGuarded(benchmark::State& state) {
    rotate(state, true);
}
void BM_FlashRotateUnguarded(benchmark::State& state) {
    rotate(state, false);
}
void BM_FlashDrawGuarded(benchmark::State& state) {
    draw(state, true);
}
void BM_FlashDrawUnguarded(benchmark::State& state) {
    draw(state, false);
}

}  // namespace

BENCHMARK(BM_FlashRotateGuarded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlashRotateUnguarded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlashDrawGuarded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlashDrawUnguarded)->Unit(benchmark::kMicrosecond);
