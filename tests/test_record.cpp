// Recording the screen as an animated GIF: the whole program run headless
// in-process through the recording backend, the file read back with
// giflib's own decoder and played frame by frame against what the screen
// showed at every frame time; the recorder alone on made-up screens.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/headless/headless.hpp"
#include "platform/backends/watching.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/files/faults.hpp"
#include "platform/record/gif_lzw.hpp"
#include "platform/record/gif_recorder.hpp"
#include "platform/record/recording_backend.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/pngread.hpp"

namespace {

using platform::GifRecorder;
using platform::kWholeScreen;
using platform::Rect;
using platform::Vga;
using Colours = std::array<std::uint32_t, 16>;

constexpr Rect kMainWindow = Rect::corners(3, 3, 479, 478);

// --- Reading the file back ---------------------------------------------------

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int delay_cs = -1;
    int disposal = -1;
    int keep = -1;  // the transparent index: the pixel shows what it did
    bool local = false;
    Colours colours{};  // the table its pixels index (local or global)
    std::vector<std::uint8_t> pixels;
};

struct Gif {
    bool ok = false;
    std::string version;
    int width = 0, height = 0;
    bool loops_forever = false;
    Colours global{};
    std::vector<Frame> frames;
    long long length_cs() const {
        long long t = 0;
        for (const Frame& f : frames) t += f.delay_cs;
        return t;
    }
};

Colours table_of(const ColorMapObject* map) {
    Colours c{};
    for (int i = 0; map && i < map->ColorCount && i < 16; ++i)
        c[static_cast<std::size_t>(i)] = (std::uint32_t{map->Colors[i].Red} << 16) |
                                         (std::uint32_t{map->Colors[i].Green} << 8) |
                                         map->Colors[i].Blue;
    return c;
}

Gif decode(const std::string& path) {
    Gif g;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) return g;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &err);
        return g;
    }
    g.version = harness::read_file(path).substr(0, 6);
    g.width = gif->SWidth;
    g.height = gif->SHeight;
    g.global = table_of(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        // The application block comes before the first frame.
        for (int e = 0; e + 1 < im.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = im.ExtensionBlocks[e];
            const ExtensionBlock& next = im.ExtensionBlocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0)
                g.loops_forever = true;
        }
        Frame f;
        f.left = im.ImageDesc.Left;
        f.top = im.ImageDesc.Top;
        f.width = im.ImageDesc.Width;
        f.height = im.ImageDesc.Height;
        f.local = im.ImageDesc.ColorMap != nullptr;
        f.colours = f.local ? table_of(im.ImageDesc.ColorMap) : g.global;
        GraphicsControlBlock gcb{};
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            f.delay_cs = gcb.DelayTime;
            f.disposal = gcb.DisposalMode;
            f.keep = gcb.TransparentColor;
        }
        f.pixels.assign(im.RasterBits, im.RasterBits + f.width * f.height);
        g.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &err);
    g.ok = true;
    return g;
}

// The picture a viewer shows, built up frame by frame.
struct Canvas {
    int width, height;
    std::vector<std::uint32_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w * h), 0) {}
    void draw(const Frame& f) {
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const int p = f.pixels[static_cast<std::size_t>(y * f.width + x)];
                if (p == f.keep) continue;
                rgb[static_cast<std::size_t>((f.top + y) * width + f.left + x)] =
                    f.colours[static_cast<std::size_t>(p & 15)];
            }
    }
};

// --- What the screen showed ----------------------------------------------------

// What a monitor shows of the source rectangle: the colour numbers through
// the palette, nothing in text mode or with the display off.
Colours shown_colours(const Vga& v) {
    if (v.mode != platform::VideoMode::Graphics || !v.display_on) return {};
    return platform::palette_rgb(v);
}

std::uint64_t hash_rgb(const std::vector<std::uint32_t>& rgb) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t c : rgb) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::vector<std::uint32_t> shown(const Vga& v, const Rect& r) {
    const Colours c = shown_colours(v);
    std::vector<std::uint32_t> out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) out.push_back(c[v.screen.at(x, y) & 15]);
    return out;
}

// Frame times of the clock, and when each plays, in 1/100 s.
std::uint64_t slot_us(std::uint64_t k, double fps) {
    const std::uint64_t milli = static_cast<std::uint64_t>(fps * 1000 + 0.5);
    return (k * 1000000000ull + milli - 1) / milli;
}
long long play_cs(std::uint64_t us, double speedup) {
    return static_cast<long long>(static_cast<double>(us) / 10000.0 / speedup + 0.5);
}

struct Slot {
    std::uint64_t hash;
    Colours colours;
};

// Wraps the run's backend and notes the screen at every frame time, at the
// moments the recording backend looks at it (it sits inside this one).
class Observer final : public platform::WatchingBackend {
  public:
    Observer(std::unique_ptr<platform::Backend> inner, double fps, Rect source)
        : WatchingBackend(std::move(inner)), fps_(fps), source_(source) {}

    std::vector<Slot> slots;
    std::uint64_t origin_us = 0, end_us = 0;
    std::uint64_t final_hash = 0;

  private:
    void look() override {
        const std::uint64_t now = inner().now_us();
        if (slots.empty()) origin_us = now;
        std::optional<Slot> s;
        while (slot_us(slots.size(), fps_) <= now - origin_us) {
            if (!s) s = Slot{hash_rgb(shown(host().vga(), source_)), shown_colours(host().vga())};
            slots.push_back(*s);
        }
    }

    void finish() override {
        end_us = inner().now_us();
        final_hash = hash_rgb(shown(host().vga(), source_));
    }

    double fps_;
    Rect source_;
};

// --- The program, recorded -----------------------------------------------------

// Random mode from the title: a palette mix (M) and a rotation (+) on the
// way, X leaves in graphics mode.
constexpr const char* kScript = "@1s ENTER @3s M @4500ms + @6s X";

struct RunSpec {
    std::string keys = kScript;
    unsigned seed = 7;
    std::string path;  // empty: no recording
    // Played back against the screen frame by frame: no guard in between.
    GifRecorder::Options options{.flash_guard = false};
    const char* faults = nullptr;
};

struct Outcome {
    int status = -1;
    std::vector<std::string> trace;
    std::vector<std::string> reports;  // what the recording told, one line each
    std::vector<Slot> slots;
    std::uint64_t origin_us = 0, end_us = 0;
    std::uint64_t final_hash = 0;
};

Outcome run(const RunSpec& r) {
    Outcome o;
    Observer* seen = nullptr;
    harness::WrapBackend wrap = [&](std::unique_ptr<platform::Backend> b) {
        std::string error;
        if (!r.path.empty() &&
            !platform::add_recording(b, r.path, r.options, error,
                                     [&o](const std::string& why) { o.reports.push_back(why); }))
            o.reports.push_back(error);
        auto observer = std::make_unique<Observer>(std::move(b), r.options.fps, r.options.source);
        seen = observer.get();
        return std::unique_ptr<platform::Backend>(std::move(observer));
    };
    harness::Session s(
        {.keys = r.keys, .seed = r.seed, .graphics = false, .epoch = 1000000000, .wrap = wrap});
    if (r.faults) {
        ::setenv("BELVO_FAULTS", r.faults, 1);
    }
    o.status = s.run_main();
    if (r.faults) {
        ::unsetenv("BELVO_FAULTS");
    }
    o.trace = s.take_trace();
    o.slots = seen->slots;
    o.origin_us = seen->origin_us;
    o.end_us = seen->end_us;
    o.final_hash = seen->final_hash;
    // The program keeps its text-screen copy to the end of the process.
    dos::free(belvo::textscrn);
    belvo::textscrn = nullptr;
    return o;
}

// The frame times at which the recording shows something new, and the
// picture it shows then, checked against the screen at each frame time.
void expect_plays_back(const Gif& gif, const Outcome& o, const GifRecorder::Options& opt) {
    ASSERT_TRUE(gif.ok);
    ASSERT_FALSE(gif.frames.empty());
    ASSERT_FALSE(o.slots.empty());
    std::vector<long long> start;  // when each frame begins to show
    long long t = 0;
    for (const Frame& f : gif.frames) {
        start.push_back(t);
        EXPECT_GE(f.delay_cs, 2);
        EXPECT_EQ(f.disposal, DISPOSE_DO_NOT);
        EXPECT_LE(f.left + f.width, gif.width);
        EXPECT_LE(f.top + f.height, gif.height);
        t += f.delay_cs;
    }
    // As long as the run, to the rounding and the last frame's minimum.
    const long long run_cs = play_cs(o.end_us - o.origin_us, opt.speedup);
    EXPECT_GE(t, run_cs);
    EXPECT_LE(t, run_cs + 2);

    Canvas canvas(gif.width, gif.height);
    std::size_t next = 0;
    for (std::uint64_t k = 0; k < o.slots.size(); ++k) {
        const long long at = play_cs(slot_us(k, opt.fps), opt.speedup);
        bool drawn = false;
        while (next < gif.frames.size() && start[next] <= at) {
            canvas.draw(gif.frames[next++]);
            drawn = true;
        }
        // The last frame shows the screen as the run ended.
        if (at >= start.back()) break;
        if (opt.speedup == 1) {
            // Every frame time plays what the screen showed then, and a
            // frame begins only where the screen changed.
            EXPECT_EQ(hash_rgb(canvas.rgb), o.slots[k].hash) << "frame time " << k;
            if (drawn && k > 0) {
                EXPECT_EQ(start[next - 1], at);
                EXPECT_NE(o.slots[k].hash, o.slots[k - 1].hash) << "frame time " << k;
            }
        } else if (drawn) {
            // Faster: a frame shows the screen of one of the frame times
            // that play at its start.
            bool found = false;
            for (std::uint64_t j = 0; j < o.slots.size() && !found; ++j)
                found = play_cs(slot_us(j, opt.fps), opt.speedup) == start[next - 1] &&
                        o.slots[j].hash == hash_rgb(canvas.rgb);
            EXPECT_TRUE(found) << "frame " << next - 1;
        }
    }
    while (next < gif.frames.size()) canvas.draw(gif.frames[next++]);
    EXPECT_EQ(hash_rgb(canvas.rgb), o.final_hash) << "the screen as the run ended";
}

struct Setting {
    const char* name;
    double fps;
    double speedup;
    Rect source;
};

TEST(RecordRun, PlaysBackWhatTheScreenShowedAtEveryFrameTime) {
    const Setting settings[] = {
        {"10 fps, whole screen", 10, 1, kWholeScreen},
        {"10 fps, main window", 10, 1, kMainWindow},
        {"3 fps (no whole number of microseconds apart)", 3, 1, kWholeScreen},
        {"50 fps", 50, 1, kMainWindow},
        {"10 fps, 10 times faster", 10, 10, kWholeScreen},
        {"0.5 fps, 40 times faster", 0.5, 40, kMainWindow},
    };
    harness::TempDir dir;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        RunSpec r;
        r.path = dir / "run.gif";
        r.options = {s.fps, s.speedup, s.source, false};
        const Outcome o = run(r);
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.reports.empty()) << o.reports.front();
        const Gif gif = decode(r.path);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.version, "GIF89a");
        EXPECT_TRUE(gif.loops_forever);
        EXPECT_EQ(gif.width, s.source.w);
        EXPECT_EQ(gif.height, s.source.h);
        // The program starts in text mode: black, in colours of their own.
        EXPECT_EQ(o.slots.front().colours, Colours{});
        EXPECT_EQ(gif.frames.front().colours, Colours{});
        expect_plays_back(gif, o, r.options);
        if (s.speedup != 1) continue;
        // Each change of colours (the title's display off and on, M, +)
        // is in the frame of the first frame time after it, in a colour
        // table of its own unless it is the first frame's.
        int changes = 0;
        long long at = 0;
        std::size_t f = 0;
        for (std::size_t k = 1; k < o.slots.size(); ++k) {
            if (o.slots[k].colours == o.slots[k - 1].colours ||
                o.slots[k].hash == o.slots[k - 1].hash)
                continue;
            ++changes;
            at = play_cs(slot_us(k, s.fps), 1);
            long long t = 0;
            for (f = 0; f < gif.frames.size() && t < at; ++f) t += gif.frames[f].delay_cs;
            ASSERT_LT(f, gif.frames.size());
            EXPECT_EQ(t, at);
            EXPECT_EQ(gif.frames[f].colours, o.slots[k].colours);
            EXPECT_EQ(gif.frames[f].local, o.slots[k].colours != gif.global);
        }
        EXPECT_GE(changes, 3);
    }
}

// The panel's clock keeps the time it last showed from one run to the next
// in a process (in a function's static, as the original's did): runs
// compared with each other follow a first one.
TEST(RecordRun, SameRunSameBytesAndTheProgramUnchanged) {
    harness::TempDir dir;
    RunSpec r;
    run(r);
    const Outcome plain = run(r);
    r.path = dir / "a.gif";
    const Outcome a = run(r);
    r.path = dir / "b.gif";
    const Outcome b = run(r);
    EXPECT_EQ(a.status, plain.status);
    EXPECT_EQ(a.trace, plain.trace);
    EXPECT_EQ(a.final_hash, plain.final_hash);
    const std::string bytes = harness::read_file(dir / "a.gif");
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes, harness::read_file(dir / "b.gif"));
    r.seed = 8;
    r.path = dir / "c.gif";
    run(r);
    EXPECT_NE(bytes, harness::read_file(dir / "c.gif"));
}

// What a failed recording leaves: the run as without it, one line saying
// why, and no file under the name.
struct Failed {
    struct Numbers {
        int status = -1;
        std::uint64_t trace_hash = 0, final_hash = 0;
    } n;
    std::string reports;
};

std::uint64_t hash_lines(const std::vector<std::string>& lines) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::string& l : lines)
        for (unsigned char c : l + "\n") h = (h ^ c) * 1099511628211ull;
    return h;
}

Failed summary(const Outcome& o) {
    Failed f{{o.status, hash_lines(o.trace), o.final_hash}, {}};
    for (const std::string& l : o.reports) f.reports += l + "\n";
    return f;
}

// The run in a child process under a file-size limit, as on a full disk
// (root is not exempt from it).
Failed run_limited(const RunSpec& r, rlim_t limit) {
    const auto got = harness::under_file_size_limit(limit, [&] {
        const Failed f = summary(run(r));
        return std::string(reinterpret_cast<const char*>(&f.n), sizeof f.n) + f.reports;
    });
    Failed f;
    if (!got || got->size() < sizeof f.n) return f;
    std::memcpy(&f.n, got->data(), sizeof f.n);
    f.reports = got->substr(sizeof f.n);
    return f;
}

TEST(RecordRun, AFailedRecordingSaysWhyOnceAndLeavesTheRunAndNoFile) {
    harness::TempDir dir;
    run(RunSpec{});  // the panel's clock, as above
    const Failed plain = summary(run(RunSpec{}));
    ASSERT_EQ(plain.n.status, 0);
    const std::string file = dir / "rec.gif";
    ::mkdir((dir / "folder").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
        const char* faults;
        rlim_t size_limit;
        std::string report;
    } cases[] = {
        {"a folder", dir / "folder", nullptr, 0,
         "cannot record to " + (dir / "folder") + ": Is a directory\n"},
        {"a full device", "/dev/full", nullptr, 0,
         "recording to /dev/full stopped: No space left on device\n"},
        {"a write that fails", file, "record:3", 0,
         "recording to " + file + " stopped: Input/output error\n"},
        {"a file-size limit", file, nullptr, 20000,
         "recording to " + file + " stopped: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path == "/dev/full" && ::access("/dev/full", W_OK) != 0) continue;
        RunSpec r;
        r.path = c.path;
        r.faults = c.faults;
        const Failed f = c.size_limit ? run_limited(r, c.size_limit) : summary(run(r));
        EXPECT_EQ(f.n.status, plain.n.status);
        EXPECT_EQ(f.n.trace_hash, plain.n.trace_hash);
        EXPECT_EQ(f.n.final_hash, plain.n.final_hash);
        EXPECT_EQ(f.reports, c.report);
        struct stat st {};
        EXPECT_NE(::stat(file.c_str(), &st), 0);
        // Nothing else either: no temporary left behind.
        std::size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename(), "folder");
            ++entries;
        }
        EXPECT_EQ(entries, 1u);
    }
}

// --- The recorder alone ----------------------------------------------------------

TEST(Recorder, RefusesOptionsOutOfRange) {
    const struct {
        GifRecorder::Options options;
        const char* reason;  // null: accepted
    } cases[] = {
        {{0.1, 1, kWholeScreen}, nullptr},
        {{50, 1000, kMainWindow}, nullptr},
        {{10, 1, {639, 479, 1, 1}}, nullptr},
        {{0.09, 1, kWholeScreen}, "frame rate"},
        {{51, 1, kWholeScreen}, "frame rate"},
        {{std::nan(""), 1, kWholeScreen}, "frame rate"},
        {{10, 0.5, kWholeScreen}, "speedup"},
        {{10, 1001, kWholeScreen}, "speedup"},
        {{10, 1, Rect::corners(0, 0, 640, 479)}, "rectangle"},
        {{10, 1, Rect::corners(-1, 0, 10, 10)}, "rectangle"},
        {{10, 1, Rect::corners(10, 10, 9, 20)}, "rectangle"},
    };
    harness::TempDir dir;
    for (const auto& c : cases) {
        const std::string why = GifRecorder::check(c.options);
        GifRecorder rec;
        const bool started = rec.start(dir / "x.gif", c.options);
        if (!c.reason) {
            EXPECT_EQ(why, "");
            EXPECT_TRUE(started);
            rec.abort();
            continue;
        }
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(started);
        EXPECT_EQ(rec.take_error(), "cannot record to " + (dir / "x.gif") + ": " + why);
        EXPECT_EQ(rec.take_error(), "");
    }
    // Nothing is left of a recording given up.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Made-up screens, changed at chosen moments.
struct Step {
    std::uint64_t at_ms;
    void (*change)(Vga&);
};

void fill(Vga& v, int x0, int y0, int x1, int y1, std::uint8_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) v.screen.pixels[static_cast<std::size_t>(y * 640 + x)] = c;
}

// Samples every millisecond, with hints (the changed rectangles) or
// without, and finishes at end_ms; notes the screen at every frame time.
Outcome record_steps(const std::string& path, const std::vector<Step>& steps, std::uint64_t end_ms,
                     bool hinted, const GifRecorder::Options& o = {}) {
    Outcome out;
    auto v = std::make_unique<Vga>();
    auto before = std::make_unique<Vga>();
    v->mode = platform::VideoMode::Graphics;
    GifRecorder rec;
    EXPECT_TRUE(rec.start(path, o));
    std::size_t next = 0;
    for (std::uint64_t ms = 0; ms < end_ms; ++ms) {
        std::vector<Rect> hint;
        while (next < steps.size() && steps[next].at_ms == ms) {
            *before = *v;
            steps[next++].change(*v);
            // The rectangles a tracker would list: each changed pixel.
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    if (v->screen.at(x, y) != before->screen.at(x, y)) hint.push_back({x, y, 1, 1});
        }
        const platform::DirtyHint h{hint};
        rec.sample(*v, ms * 1000, hinted ? &h : nullptr);
        while (slot_us(out.slots.size(), o.fps) <= ms * 1000)
            out.slots.push_back({hash_rgb(shown(*v, o.source)), shown_colours(*v)});
    }
    EXPECT_TRUE(rec.finish(*v, end_ms * 1000)) << rec.take_error();
    out.end_us = end_ms * 1000;
    out.final_hash = hash_rgb(shown(*v, o.source));
    return out;
}

TEST(Recorder, DisplayOffTextModeAndColoursAlikeAndHintsChangeNothing) {
    const std::vector<Step> steps = {
        {0, [](Vga& v) { fill(v, 0, 0, 639, 479, 1); }},
        {150, [](Vga& v) { fill(v, 10, 20, 12, 22, 4); }},
        {150, [](Vga& v) { fill(v, 600, 400, 601, 401, 14); }},
        {420, [](Vga& v) { v.display_on = false; }},
        {530, [](Vga& v) { fill(v, 100, 100, 140, 100, 9); }},
        {640, [](Vga& v) { v.display_on = true; }},
        {750, [](Vga& v) { v.palette[4] = 36; }},
        {860, [](Vga& v) { v.mode = platform::VideoMode::Text; }},
        {970, [](Vga& v) { v.mode = platform::VideoMode::Graphics; }},
        // Two colour numbers of one colour: a square redrawn in the other
        // shows no change, until the colours part.
        {1050,
         [](Vga& v) {
             v.palette[6] = v.palette[5];
             fill(v, 200, 200, 209, 209, 5);
         }},
        {1150, [](Vga& v) { fill(v, 200, 200, 209, 209, 6); }},
        {1250,
         [](Vga& v) {
             v.palette[5] = 0;
             fill(v, 300, 300, 300, 300, 2);
         }},
        {1350, [](Vga& v) { v.palette[6] = 0; }},
        // A dot of a colour of its own, redrawn in a number of its colour;
        // its old number then changes colour: nothing shows.
        {1420, [](Vga& v) { fill(v, 400, 400, 400, 400, 11); }},
        {1520,
         [](Vga& v) {
             v.palette[12] = v.palette[11];
             fill(v, 400, 400, 400, 400, 12);
         }},
        {1530, [](Vga& v) { v.palette[11] = 0; }},
    };
    harness::TempDir dir;
    const Outcome o = record_steps(dir / "plain.gif", steps, 1700, false);
    const std::string plain = harness::read_file(dir / "plain.gif");
    record_steps(dir / "hinted.gif", steps, 1700, true);
    EXPECT_EQ(harness::read_file(dir / "hinted.gif"), plain);
    const Gif g = decode(dir / "plain.gif");
    ASSERT_TRUE(g.ok);
    expect_plays_back(g, o, {});
    // 0: blue; 200: two dots; 500: black; 700: back, with the line; 800: a
    // dot recoloured, in the frame of all pixels of colour 4; 900: black;
    // 1000: back; 1100: the square; 1300: the dot alone; 1400: the square
    // black; 1500: the last dot; the end at 1700.
    std::vector<int> delays;
    for (const Frame& f : g.frames) delays.push_back(f.delay_cs);
    EXPECT_EQ(delays, (std::vector<int>{20, 30, 20, 10, 10, 10, 10, 20, 10, 10, 20}));
    const Frame& dots = g.frames[1];
    EXPECT_EQ(dots.left, 10);
    EXPECT_EQ(dots.top, 20);
    EXPECT_EQ(dots.width, 592);
    EXPECT_EQ(dots.height, 382);
    EXPECT_FALSE(dots.local);
    EXPECT_TRUE(g.frames[2].local);
    EXPECT_EQ(g.frames[2].colours, Colours{});
    EXPECT_FALSE(g.frames[3].local);
    const Frame& recoloured = g.frames[4];
    EXPECT_TRUE(recoloured.local);
    EXPECT_EQ(recoloured.left, 10);
    EXPECT_EQ(recoloured.width, 3);
    EXPECT_EQ(recoloured.height, 3);
    EXPECT_EQ(recoloured.colours[4], platform::ega_to_rgb(36));
    EXPECT_EQ(g.frames[5].colours, Colours{});
    EXPECT_EQ(g.frames[8].width * g.frames[8].height, 1);
    EXPECT_EQ(g.frames[9].width * g.frames[9].height, 100);
}

TEST(Recorder, LongStillPicturesAndTheEnds) {
    harness::TempDir dir;
    // Nearly 28 minutes without a change: more than one GIF delay holds.
    GifRecorder rec;
    auto v = std::make_unique<Vga>();
    v->mode = platform::VideoMode::Graphics;
    ASSERT_TRUE(rec.start(dir / "still.gif"));
    rec.sample(*v, 5000);
    for (std::uint64_t t = 5000; t < 1666000000; t += 100000) rec.sample(*v, t);
    fill(*v, 0, 0, 0, 0, 3);
    rec.sample(*v, 1666005000);
    ASSERT_TRUE(rec.finish(*v, 1666005000 + 50000));
    Gif g = decode(dir / "still.gif");
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.frames.size(), 4u);
    for (const Frame& f : g.frames) EXPECT_LE(f.delay_cs, 65535);
    EXPECT_EQ(g.frames[0].delay_cs + g.frames[1].delay_cs + g.frames[2].delay_cs, 166600);
    EXPECT_EQ(g.frames[1].width * g.frames[1].height, 1);
    EXPECT_EQ(g.frames[3].width * g.frames[3].height, 1);
    EXPECT_EQ(g.frames[3].pixels[0], 3);
    EXPECT_EQ(g.length_cs(), 166605);

    // Finished before any sample: the screen as it ends, for 2/100 s.
    ASSERT_TRUE(rec.start(dir / "empty.gif", {10, 1, kMainWindow}));
    ASSERT_TRUE(rec.finish(*v, 777));
    g = decode(dir / "empty.gif");
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.frames[0].delay_cs, 2);
    EXPECT_FALSE(rec.finish(*v, 1000));  // once only

    // A change too close to the frame before to show on its own: that
    // frame shows the screen as it ends.
    ASSERT_TRUE(rec.start(dir / "late.gif"));
    rec.sample(*v, 0);
    fill(*v, 5, 5, 5, 5, 7);
    ASSERT_TRUE(rec.finish(*v, 10000));
    g = decode(dir / "late.gif");
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.frames[0].pixels[5 * 640 + 5], 7);
    EXPECT_EQ(g.length_cs(), 2);
    // Also into a frame of changes only, in new colours.
    ASSERT_TRUE(rec.start(dir / "later.gif"));
    rec.sample(*v, 0);
    fill(*v, 100, 100, 110, 100, 2);
    rec.sample(*v, 100000);
    fill(*v, 105, 100, 120, 110, 3);
    v->palette[1] = 7;
    ASSERT_TRUE(rec.finish(*v, 105000));
    g = decode(dir / "later.gif");
    ASSERT_EQ(g.frames.size(), 2u);
    EXPECT_EQ(g.length_cs(), 12);
    Canvas canvas(640, 480);
    for (const Frame& f : g.frames) canvas.draw(f);
    EXPECT_EQ(canvas.rgb, shown(*v, kWholeScreen));
}

// --- The compression ------------------------------------------------------------

// A GIF of one image of these indices, compressed by giflib itself or
// handed to it compressed by GifLzw.
std::string one_image(int bits, int w, int h, const std::vector<std::uint8_t>& px, bool ours) {
    std::string bytes;
    const auto out = [](GifFileType* gif, const GifByteType* data, int n) {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        return n;
    };
    int err = 0;
    GifFileType* gif = EGifOpen(&bytes, out, &err);
    if (!gif) return {};
    std::vector<GifColorType> colours(std::size_t{1} << bits);
    ColorMapObject map{static_cast<int>(colours.size()), bits, false, colours.data()};
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, &map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    if (ours) {
        std::vector<std::uint8_t> code;
        platform::GifLzw().encode(bits, px.data(), px.size(), code);
        for (std::size_t at = 0; ok && at < code.size(); at += std::size_t{code[at]} + 1)
            ok = (at == 0 ? EGifPutCode(gif, bits, &code[at]) : EGifPutCodeNext(gif, &code[at])) ==
                 GIF_OK;
        ok = ok && EGifPutCodeNext(gif, nullptr) == GIF_OK;
    } else {
        std::vector<std::uint8_t> line;
        for (int y = 0; ok && y < h; ++y) {
            line.assign(px.begin() + y * w, px.begin() + (y + 1) * w);  // giflib masks it in place
            ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
        }
    }
    ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
    return ok ? bytes : std::string();
}

TEST(GifLzw, CompressesAsGiflibDoes) {
    std::uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    enum Kind { Noise, Runs, Dots, Still };
    const struct {
        const char* name;
        int bits, w, h;
        Kind kind;
        int symbols;  // indices drawn from 0 .. symbols - 1
    } cases[] = {
        {"one pixel", 5, 1, 1, Still, 17},
        {"two pixels", 5, 2, 1, Noise, 17},
        {"noise of 17 indices: many clears", 5, 300, 200, Noise, 17},
        {"noise of every 2-bit index", 2, 257, 93, Noise, 4},
        {"noise of every 8-bit index", 8, 640, 100, Noise, 256},
        {"indices above the bits (ignored)", 5, 200, 100, Noise, 256},
        {"one index throughout", 5, 640, 480, Still, 17},
        {"runs of random lengths", 5, 640, 480, Runs, 17},
        {"runs of 2-bit indices", 2, 640, 480, Runs, 4},
        {"dots and lines in runs of the kept index", 5, 477, 477, Dots, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(c.w * c.h), 16);
        for (std::size_t i = 0; i < px.size();) {
            const std::uint8_t v = static_cast<std::uint8_t>(next() % unsigned(c.symbols));
            std::size_t len = 1;
            if (c.kind == Still) len = px.size();
            if (c.kind == Runs) len = 1 + next() % (next() % 8 == 0 ? 3000 : 12);
            if (c.kind == Dots) {
                len = next() % 6 == 0 ? 1 + next() % 4 : 0;  // a few pixels of v, else a gap
                i += next() % 900;
            }
            for (std::size_t k = 0; k < len && i < px.size(); ++k) px[i++] = v;
        }
        const std::string theirs = one_image(c.bits, c.w, c.h, px, false);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(one_image(c.bits, c.w, c.h, px, true), theirs);
    }
}

}  // namespace

namespace {

// The program's own --record: the same arguments give the same bytes, and
// the picture built from every frame is the --png of the run.
TEST(RecordOption, TheFileIsTheRunsPictureAndRepeats) {
    harness::TempDir dir;
    const auto run = [&](const char* gif, const char* png) {
        return harness::run_belvo(
            {"--headless", "--seed", "7", "--epoch", "1000000000", "--keys",
             "@1s ENTER @3s M @8s X", "--record", gif, "--png", png, "--record-speedup", "2"},
            dir.path());
    };
    ASSERT_EQ(run("a.gif", "a.png").status, 0);
    ASSERT_EQ(run("b.gif", "b.png").status, 0);
    EXPECT_EQ(harness::read_file(dir / "a.gif"), harness::read_file(dir / "b.gif"));
    const Gif gif = decode(dir / "a.gif");
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.width, 640);
    // 8 s at 10 frames a second, played twice as fast: about 4 s.
    EXPECT_NEAR(gif.length_cs(), 400, 3);
    Canvas c(gif.width, gif.height);
    for (const Frame& f : gif.frames) c.draw(f);
    pngread::Image png;
    ASSERT_TRUE(pngread::read(dir / "a.png", png));
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            wrong += c.rgb[static_cast<std::size_t>(y * 640 + x)] != png.at(x, y);
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// --- A run that ends without its display -------------------------------------

// Ends the run as a lost or stalled X server does (the I/O error handler
// calls Host::end_without_display), at a time of the run or in its exit.
class EndsWithoutDisplay final : public platform::WatchingBackend {
  public:
    EndsWithoutDisplay(std::unique_ptr<platform::Backend> inner, std::uint64_t at_us, int status,
                       bool in_exit)
        : WatchingBackend(std::move(inner)), at_us_(at_us), status_(status), in_exit_(in_exit) {}
    void shutdown(int status) override {
        if (in_exit_) host().end_without_display(status_);
        WatchingBackend::shutdown(status);
    }

  private:
    void look() override {
        if (!in_exit_ && inner().now_us() >= at_us_) host().end_without_display(status_);
    }
    std::uint64_t at_us_;
    int status_;
    bool in_exit_;
};

// The recording and the --png picture are kept, whatever status the run
// ends with: the quit's, the exit's under way, the lost display's, or the
// picture's failure.
TEST(RecordRun, ARunEndedWithoutItsDisplayKeepsTheRecordingAndThePicture) {
    struct Case {
        const char* name;
        int given;       // to end_without_display
        bool in_exit;    // during the exit of a run that timed out (70)
        bool png_fails;  // --png names a missing folder
        int want;
    };
    const Case cases[] = {
        {"a quit mid-run", -1, false, false, 0},
        {"the display lost mid-run", 69, false, false, 69},
        {"a quit during the exit of a timeout", -1, true, false, 70},
        {"a quit with a picture that cannot be written", -1, false, true, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness::TempDir dir;
        const std::string gif_path = dir / "run.gif";
        const std::string png_path = c.png_fails ? dir / "missing/run.png" : dir / "run.png";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            harness::WrapBackend wrap = [&](std::unique_ptr<platform::Backend> b) {
                std::string error;
                if (!platform::add_recording(b, gif_path, {}, error)) ::_exit(101);
                return std::unique_ptr<platform::Backend>(std::make_unique<EndsWithoutDisplay>(
                    std::move(b), 4000000, c.given, c.in_exit));
            };
            harness::Session s({.keys = "@1s ENTER @2500ms M",
                                .seed = 5,
                                .graphics = false,
                                .epoch = 1000000000,
                                .timeout_s = c.in_exit ? 3.0 : 600.0,
                                .wrap = wrap});
            s.run_main({"--png", png_path});
            ::_exit(100);  // the run came back
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.want);

        const Gif gif = decode(gif_path);
        ASSERT_TRUE(gif.ok);
        ASSERT_FALSE(gif.frames.empty());
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " left behind";
        if (c.png_fails) continue;
        // The recording ends with the screen the picture shows.
        Canvas canvas(gif.width, gif.height);
        for (const Frame& f : gif.frames) canvas.draw(f);
        pngread::Image png;
        ASSERT_TRUE(pngread::read(png_path, png));
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                wrong += canvas.rgb[static_cast<std::size_t>(y * 640 + x)] != png.at(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
