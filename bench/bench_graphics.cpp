// Speed of the graphics library's primitives on the whole screen, pacing
// and trace off, random colours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/relative.hpp"
#include "platform/bgi/graphics.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/trace.hpp"

using namespace bgi;

namespace {

// Each drawing benchmark, after the run, also as a multiple of a memset of
// the whole screen.
#define GRAPHICS(f) \
    BENCHMARK(f);   \
    [[maybe_unused]] const bool f##_against_memset = bench::relative(#f, "BM_MemsetFullScreen")

// splitmix64: the chain is one add, so drawing numbers costs little next
// to the calls measured, and it touches no memory (a table would compete
// with the screen for the cache).
class Rng {
  public:
    // Only the counter s_ is kept; the mixing works on the copy z. The added constant is odd, so
    // s_ runs through all 2^64 values before it repeats.
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 from 32 random bits.
    static int scale(std::uint64_t bits32, int n) {
        // Multiplies and shifts where a remainder would need a division: the product stays below n
        // * 2^32, so its upper half is 0 .. n-1. With bits 0x80000000 and n = 640 it gives 320. n
        // must be positive, since a negative one turns huge in the cast.
        return static_cast<int>(((bits32 & 0xFFFFFFFFu) * static_cast<std::uint64_t>(n)) >> 32);
    }
    int operator()(int n) { return scale(next(), n); }

  private:
    // A fixed seed, and each benchmark makes its own Rng, so every run of a benchmark starts on
    // the same sequence and timings can be compared.
    std::uint64_t s_ = 0x243F6A8885A308D3ull;
};

// Called first by each benchmark here. The library may run a benchmark function several times with
// growing iteration counts, so the screen is opened once, but the drawing state is set again on
// every call.
void start() {
    static bool once = [] {
        platform::trace::to_memory(nullptr);
        platform::trace::close();
        platform::pacing::set_speed(0);
        int d = DETECT, m = VGAHI;
        initgraph(&d, &m, "");
        return true;
    }();
    (void)once;
    // Undoes what an earlier benchmark left behind: BM_LineXor its write mode, BM_OuttextGothic
    // its font, the bars their fill style. The final 1 turns clipping on, which circles and
    // ellipses near an edge depend on.
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    setwritemode(COPY_PUT);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    setfillstyle(SOLID_FILL, 15);
    cleardevice();
}

void BM_Line(benchmark::State& state) {
    start();
    Rng r;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        setcolor(r(16));
        // Kept in variables because the ends are needed twice, to draw the line and to count its
        // pixels.
        const int x1 = r(640), y1 = r(480), x2 = r(640), y2 = r(480);
        line(x1, y1, x2, y2);
        // A line has one pixel per step along its longer axis, and both ends count: from (10, 20)
        // to (110, 50) that is max(100, 30) + 1 = 101.
        pixels += std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
GRAPHICS(BM_Line);

void BM_LineXor(benchmark::State& state) {
    start();
    // Has to follow start(), which sets COPY_PUT.
    setwritemode(XOR_PUT);
    Rng r;
    for (auto _ : state) {
        setcolor(r(16));
        line(r(640), r(480), r(640), r(480));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_LineXor);

void BM_Circle(benchmark::State& state) {
    start();
    Rng r;
    for (auto _ : state) {
        setcolor(r(16));
        // The radius is 1 .. 50, never 0; the centre may be anywhere, so part of the circle can
        // fall off the screen.
        circle(r(640), r(480), 1 + r(50));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_Circle);

void BM_EllipseArc(benchmark::State& state) {
    start();
    Rng r;
    // Start and end angles in degrees. Two of the ranges cross 0, written once past 360 and once
    // from below 0; the last is the full ellipse. The r(5) below must match the number of rows.
    static const int arcs[][2] = {{270, 360}, {225, 405}, {-45, 135}, {45, 135}, {0, 360}};
    for (auto _ : state) {
        setcolor(r(16));
        const auto& a = arcs[r(5)];
        ellipse(r(640), r(480), a[0], a[1], 1 + r(100), 1 + r(100));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_EllipseArc);

void BM_Rectangle(benchmark::State& state) {
    start();
    Rng r;
    for (auto _ : state) {
        setcolor(r(16));
        // The corners come in no order, so the first may lie right of or below the second.
        rectangle(r(640), r(480), r(640), r(480));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_Rectangle);

void bars(benchmark::State& state, bool patterned) {
    start();
    Rng r;
    // SOLID_FILL is in the list too, so the patterned run includes some solid bars. r(10) must
    // match the list's length.
    static const int patterns[] = {0, 1, 2, 4, 5, 7, 8, 9, 10, 11};
    std::int64_t pixels = 0;
    for (auto _ : state) {
        setfillstyle(patterned ? patterns[r(10)] : SOLID_FILL, r(16));
        const int w = 1 + r(200), h = 1 + r(200);
        // The position is limited by the size, so no bar is clipped and w * h is its true pixel
        // count: with w = 200, x is at most 440 and the last column 639.
        const int x = r(640 - w + 1), y = r(480 - h + 1);
        bar(x, y, x + w - 1, y + h - 1);
        pixels += static_cast<std::int64_t>(w) * h;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
void BM_BarPatterned(benchmark::State& state) {
    bars(state, true);
}
void BM_BarSolid(benchmark::State& state) {
    bars(state, false);
}
GRAPHICS(BM_BarPatterned);
GRAPHICS(BM_BarSolid);

void BM_BarFullScreen(benchmark::State& state) {
    start();
    int c = 0;
    for (auto _ : state) {
        // The colour steps through all sixteen, so no fill repeats the colour already on the
        // screen.
        setfillstyle(SOLID_FILL, ++c & 15);
        bar(0, 0, 639, 479);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 640 * 480);
}
GRAPHICS(BM_BarFullScreen);

// The yardstick that GRAPHICS names as a string, so the two must be renamed together. It writes
// the pixel array directly, past the drawing calls, one byte a pixel.
void BM_MemsetFullScreen(benchmark::State& state) {
    start();
    auto& px = platform::vga().screen.pixels;
    int c = 0;
    for (auto _ : state) {
        std::memset(px.data(), ++c & 15, px.size());
        // Makes the compiler treat the pixels as read, or it could drop a memset that the next one
        // overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_MemsetFullScreen);

void BM_FillpolyTriangle(benchmark::State& state) {
    start();
    Rng r;
    int p[8];
    for (auto _ : state) {
        setcolor(r(16));
        setfillstyle(SOLID_FILL, r(16));
        for (int i = 0; i < 6; i += 2) p[i] = r(640), p[i + 1] = r(480);
        // The first corner is repeated to close the outline, hence four points for a triangle.
        p[6] = p[0], p[7] = p[1];
        fillpoly(4, p);
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_FillpolyTriangle);

void BM_Floodfill100x100(benchmark::State& state) {
    start();
    setcolor(14);
    rectangle(99, 99, 200, 200);  // 100 x 100 inside
    int c = 0;
    for (auto _ : state) {
        // Runs 1 .. 13 and back to 1. Filling in 14 would make the inside border colour and leave
        // the next fill nothing to do; a new colour each time means all 10000 pixels change.
        c = c % 13 + 1;  // any colour but the border's
        setfillstyle(SOLID_FILL, c);
        floodfill(150, 150, 14);
    }
    state.SetItemsProcessed(state.iterations());
    // Per pixel, to set beside the bars'.
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10000,
                                                    benchmark::Counter::kIsRate);
}
GRAPHICS(BM_Floodfill100x100);

void BM_Putpixel(benchmark::State& state) {
    start();
    Rng r;
    for (auto _ : state) {
        const std::uint64_t v = r.next();
        // One random number serves all three arguments: x takes bits 0-31, y bits 24-55, the
        // colour the top four. The eight bits x and y share are the lowest of y's, which hardly
        // move it.
        putpixel(Rng::scale(v, 640), Rng::scale(v >> 24, 480), static_cast<int>(v >> 60));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_Putpixel);

void BM_Getpixel(benchmark::State& state) {
    start();
    Rng r;
    unsigned sum = 0;
    for (auto _ : state) {
        const std::uint64_t v = r.next();
        sum += getpixel(Rng::scale(v, 640), Rng::scale(v >> 32, 480));
    }
    // Uses the sum, so that the reads can't be optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_Getpixel);

void BM_GetPutImage54(benchmark::State& state) {
    start();
    Rng r;
    std::vector<unsigned char> buf(imagesize(0, 0, 53, 53));
    for (auto _ : state) {
        // Coordinates are inclusive, so 53 more makes 54 pixels; x is at most 585 and y 425, which
        // keeps the block on the screen up to 638 and 478.
        const int x = r(586), y = r(426);
        getimage(x, y, x + 53, y + 53, buf.data());
        putimage(r(586), r(426), buf.data(), r(5));
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_GetPutImage54);

void BM_OuttextDefault11(benchmark::State& state) {
    start();
    Rng r;
    for (auto _ : state) {
        setcolor(r(16));
        // Eleven characters of 8 x 8 pixels take 88 x 8, and 640 - 88 = 552, 480 - 8 = 472: the
        // text is never cut off.
        outtextxy(r(552), r(472), "Hello world");
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_OuttextDefault11);

void BM_OuttextGothic(benchmark::State& state) {
    start();
    // After start(), which selects the default font.
    settextstyle(GOTHIC_FONT, HORIZ_DIR, 2);
    Rng r;
    for (auto _ : state) {
        setcolor(r(16));
        outtextxy(r(500), r(440), "Press a key!");
    }
    state.SetItemsProcessed(state.iterations());
}
GRAPHICS(BM_OuttextGothic);

}  // namespace
