// The cost of recording the screen: follow() when no frame is due (on
// every service of the backend), one frame of a few lines and one of the
// whole screen (marked in the screen's change tiles, as the graphics
// library marks them), and a whole headless run at full speed with and
// without the recording. BM_RecordingSize gives the file sizes of random mode; the
// 10- and 60-minute runs only with BELVO_BENCH_LONG=1.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/files/faults.hpp"
#include "platform/record/gif_recorder.hpp"
#include "platform/record/recording_backend.hpp"

namespace {

using platform::GifRecorder;
using platform::Vga;

// The whole program in-process, headless at full speed: random mode from
// the title until X at seconds. Returns the recording's size (0 without).
std::uint64_t run_program(unsigned seed, double seconds, const std::string& record,
                          const GifRecorder::Options& options = {}) {
    platform::reset();
    platform::Options o;
    o.headless = true;
    o.seed = seed;
    o.epoch = 1000000000;
    o.timeout_s = seconds + 60;
    o.speed = 0;
    o.keys = "@1s ENTER @" + std::to_string(static_cast<long long>(seconds * 1000)) + "ms X";
    platform::set_options(o);
    std::string error;
    std::unique_ptr<platform::Backend> b =
        platform::make_headless_backend(platform::display_options(o), error);
    if (!record.empty() && !platform::add_recording(b, record, options, error)) return 0;
    platform::set_backend(std::move(b));
    platform::pacing::set_speed(0);
    belvo::resetstate();
    char name[] = "belvo";
    char* argv[] = {name, nullptr};
    try {
        belvo::main(1, argv);
    } catch (const platform::ProcessExit&) {}
    dos::free(belvo::textscrn);
    belvo::textscrn = nullptr;
    platform::set_backend(nullptr);
    struct stat st {};
    return !record.empty() && ::stat(record.c_str(), &st) == 0
               ? static_cast<std::uint64_t>(st.st_size)
               : 0;
}

// A picture as the program draws it: 20 s of random mode.
const Vga& drawn_picture() {
    static const std::unique_ptr<Vga> picture = [] {
        run_program(1, 20, "");
        auto v = std::make_unique<Vga>(platform::vga());
        v->mode = platform::VideoMode::Graphics;
        v->display_on = true;
        return v;
    }();
    return *picture;
}

std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/belvo-bench-" + std::to_string(::getpid()) +
           "-" + name;
}

// Frames to /dev/null: the encoder and the compare, not the disk.
struct Recording {
    std::unique_ptr<Vga> vga = std::make_unique<Vga>(drawn_picture());
    GifRecorder rec;
    std::uint64_t now = 0;
    Recording() {
        rec.start("/dev/null");
        rec.follow(*vga, now);
    }
    void next_frame() {
        now += 100000;
        rec.follow(*vga, now);
    }
    void report(benchmark::State& state) {
        const GifRecorder::Stats s = rec.stats();
        state.counters["bytes/frame"] =
            s.frames ? static_cast<double>(s.bytes) / static_cast<double>(s.frames) : 0;
        state.counters["frames"] = static_cast<double>(s.frames);
    }
};

void BM_SampleNotDue(benchmark::State& state) {
    Recording r;
    std::uint64_t t = 1;
    for (auto _ : state) {
        r.rec.follow(*r.vga, t);
        t = (t + 7) % 90000;
    }
}
BENCHMARK(BM_SampleNotDue);

// A few lines drawn between frames, as the patterns draw them.
void BM_FrameFewLines(benchmark::State& state) {
    Recording r;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (auto _ : state) {
        state.PauseTiming();
        for (int line = 0; line < 3; ++line) {
            const int y = static_cast<int>(next() % 470) + 3;
            const int x0 = static_cast<int>(next() % 300) + 3;
            const std::uint8_t c = static_cast<std::uint8_t>(next() % 16);
            for (int x = x0; x < x0 + 150; ++x) r.vga->screen.row(y)[x] = c;
            r.vga->changes.mark({x0, y, 150, 1});
        }
        state.ResumeTiming();
        r.next_frame();
    }
    r.report(state);
}
BENCHMARK(BM_FrameFewLines);

// Every pixel changed: the picture and its negative by turns.
void BM_FrameWholeScreen(benchmark::State& state) {
    Recording r;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint8_t& p : r.vga->screen.pixels) p = static_cast<std::uint8_t>(15 - p);
        r.vga->changes.mark_all();
        state.ResumeTiming();
        r.next_frame();
    }
    r.report(state);
}
BENCHMARK(BM_FrameWholeScreen);

// The palette rotated (key +): every pixel shows another colour.
void BM_FramePaletteRotation(benchmark::State& state) {
    Recording r;
    for (auto _ : state) {
        std::uint8_t first = r.vga->palette[0];
        for (int i = 0; i < 15; ++i) r.vga->palette[i] = r.vga->palette[i + 1];
        r.vga->palette[15] = first;
        r.next_frame();
    }
    r.report(state);
}
BENCHMARK(BM_FramePaletteRotation);

// 60 s of the clock at full speed: not recorded (0), recorded at 10 fps
// (1), and at 0.1 fps (2: the cost of looking at the clock, almost no
// frames).
void BM_RunSixtySeconds(benchmark::State& state) {
    const std::string path = temp_path("run.gif");
    GifRecorder::Options options;
    options.fps = state.range(0) == 2 ? 0.1 : 10;
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = run_program(1, 60, state.range(0) != 0 ? path : "", options);
    state.counters["bytes"] = static_cast<double>(bytes);
    ::unlink(path.c_str());
}
BENCHMARK(BM_RunSixtySeconds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file of minutes of random mode at 10 fps.
void BM_RecordingSize(benchmark::State& state) {
    const double minutes = static_cast<double>(state.range(0));
    const unsigned seed = static_cast<unsigned>(state.range(1));
    const std::string path = temp_path("size.gif");
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = run_program(seed, minutes * 60, path);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["MB/min"] = static_cast<double>(bytes) / 1e6 / minutes;
    ::unlink(path.c_str());
}

const bool g_sizes = [] {
    const char* v = std::getenv("BELVO_BENCH_LONG");
    const bool all = v && *v && *v != '0';
    for (int minutes : {1, 10, 60}) {
        if (minutes > 1 && !all) continue;
        for (int seed = 1; seed <= 3; ++seed)
            benchmark::RegisterBenchmark("BM_RecordingSize", BM_RecordingSize)
                ->Args({minutes, seed})
                ->Unit(benchmark::kSecond)
                ->Iterations(1);
    }
    return true;
}();

}  // namespace
