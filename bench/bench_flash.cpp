// What the flash guard costs the presenter: a colour rotation every frame
// (the worst case: every pixel looked at twice), a frame of ordinary
// drawing, a frame of string art (lines XORed across the whole screen,
// mirrored four ways: thousands of scattered pixels changing, most of them
// again within the second), the same with the guard's state out of the
// cache, and large fills, each with and without the guard.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/screens.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/graphics/graphics.hpp"
#include "platform/present/presenter.hpp"

using namespace platform::present;

namespace {

// The busy screen shown twice its size at 60 frames a second, guarded or not.
struct Shown {
    static constexpr int w = 1280, h = 960;
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(std::size_t(w) * h);
    Target out{px.data(), w * 4, w, h, kXrgb8888};
    Presenter p{Scaling::Integer};
    std::uint64_t t = 0;
    std::uint64_t every_us;

    explicit Shown(bool guarded, int fps = 60) : every_us(1000000 / fps) {
        bench::busy_screen();
        p.set_flash_guard(guarded);
    }
    void frame() {
        benchmark::DoNotOptimize(p.present(platform::vga(), true, out, t += every_us).data());
    }
};

void rotate(benchmark::State& state, bool guarded) {
    Shown shown(guarded);
    platform::Vga& vga = platform::vga();
    for (auto _ : state) {
        const std::uint8_t first = vga.palette[1];
        for (int i = 1; i < 15; ++i) vga.palette[i] = vga.palette[i + 1];
        vga.palette[15] = first;
        shown.frame();
    }
}

void draw(benchmark::State& state, bool guarded) {
    Shown shown(guarded);
    int i = 0;
    for (auto _ : state) {
        bgi::setcolor(++i % 16);
        for (int k = 0; k < 4; ++k) bgi::line(100 + k * 100, 100, 300 + k * 50, 200 + i % 200);
        shown.frame();
    }
}

// A fan of sixteen lines a frame, turning, its ends on the edges; `cold`:
// as a large screen's screensaver sees it, where between frames the
// conversion and the X server go over far more memory than the cache
// holds, and the guard finds its state out of it.
void string_art(benchmark::State& state, bool guarded, bool cold) {
    Shown shown(guarded);
    std::vector<std::uint8_t> elsewhere(cold ? std::size_t(64) << 20 : 0, 1);
    bgi::setwritemode(bgi::XOR_PUT);
    int i = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (std::size_t k = 0; k < elsewhere.size(); k += 64) elsewhere[k]++;
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        for (int k = 0; k < 4; ++k, ++i) {
            bgi::setcolor(1 + i % 15);
            const int a = (i * 7) % 320, b = (i * 11) % 240;
            bgi::line(a, b, 639 - b, 479 - a % 240);
            bgi::line(639 - a, b, b, 479 - a % 240);
            bgi::line(a, 479 - b, 639 - b, a % 240);
            bgi::line(639 - a, 479 - b, b, a % 240);
        }
        shown.frame();
    }
    bgi::setwritemode(bgi::COPY_PUT);
}

// Bars of a sixth of the screen each, at ten frames a second, each band
// filled again after six frames in another colour: the large fills of a
// pattern, every pixel a transition more often than not, none of them
// fast, all of them shown.
void fill(benchmark::State& state, bool guarded) {
    Shown shown(guarded, 10);
    int i = 0;
    for (auto _ : state) {
        bgi::setfillstyle(bgi::SOLID_FILL, (i * 5) % 16);
        const int y = (i % 6) * 80;
        bgi::bar(0, y, 639, y + 79);
        ++i;
        shown.frame();
    }
}

// Each case as BM_Flash<Name>Guarded and BM_Flash<Name>Unguarded.
[[maybe_unused]] const bool registered = [] {
    const struct {
        const char* name;
        void (*run)(benchmark::State&, bool);
    } cases[] = {{"Rotate", rotate},
                 {"Draw", draw},
                 {"StringArt", [](benchmark::State& st, bool g) { string_art(st, g, false); }},
                 {"StringArtCold", [](benchmark::State& st, bool g) { string_art(st, g, true); }},
                 {"Fill", fill}};
    for (const auto& c : cases)
        for (const bool guarded : {true, false})
            benchmark::RegisterBenchmark(
                (std::string("BM_Flash") + c.name + (guarded ? "Guarded" : "Unguarded")).c_str(),
                c.run, guarded)
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
