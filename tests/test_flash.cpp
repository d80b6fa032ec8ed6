// Flashes: counts of synthetic frame sequences, and the guard keeping what
// it lets show to three flashes a second without holding a change long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/core/machine.hpp"
#include "platform/graphics/graphics.hpp"
#include "platform/present/flash.hpp"
#include "platform/present/presenter.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/reference_flash.hpp"

using namespace platform::present;

namespace {

constexpr int W = 160, H = 120;
constexpr std::uint64_t kFrameUs = 1000000 / 60;

std::uint32_t grey(int v) {
    return static_cast<std::uint32_t>(v) * 0x010101u;
}

// A frame of colour number 0 everywhere but colour 1 in a w x h patch at the
// top left; the colours change with time.
struct Sequence {
    int patch_w = W, patch_h = H;
    // Colours 0 and 1 at t seconds.
    std::function<std::uint32_t(double)> ground = [](double) { return 0u; };
    std::function<std::uint32_t(double)> patch;
};

std::vector<std::uint8_t> picture(int patch_w, int patch_h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H, 0);
    for (int y = 0; y < patch_h; ++y)
        for (int x = 0; x < patch_w; ++x) px[static_cast<std::size_t>(y) * W + x] = 1;
    return px;
}

// The most flashes, luminance and red, in any second of `seconds` at 60 frames a second.
FlashAnalyser::Flashes worst(const Sequence& s, double seconds = 3) {
    FlashAnalyser a(W, H);
    const std::vector<std::uint8_t> px = picture(s.patch_w, s.patch_h);
    FlashAnalyser::Flashes most;
    for (std::uint64_t t = 0; t <= static_cast<std::uint64_t>(seconds * 1e6); t += kFrameUs) {
        const double sec = static_cast<double>(t) / 1e6;
        const std::uint32_t colours[2] = {s.ground(sec), s.patch(sec)};
        a.show({px.data(), W, colours}, t);
        const FlashAnalyser::Flashes f = a.flashes();
        most.luminance = std::max(most.luminance, f.luminance);
        most.red = std::max(most.red, f.red);
    }
    return most;
}

// Colour a for the first half of each period of 1/hz seconds, b for the other.
std::function<std::uint32_t(double)> square(double hz, std::uint32_t a, std::uint32_t b) {
    return [=](double t) { return std::fmod(t * hz, 1.0) < 0.5 ? a : b; };
}

// Grey from black to white and back, once each period, in even steps of
// the sRGB value.
std::function<std::uint32_t(double)> triangle(double hz) {
    return [=](double t) {
        const double phase = std::fmod(t * hz, 1.0);
        return grey(static_cast<int>(std::lround(255 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase))));
    };
}

TEST(Flash, AreaLimitIsAQuarterOfATenDegreeField) {
    // 341 x 256 / 4 at 1024 x 768, scaled to 640 x 480.
    EXPECT_EQ(FlashAnalyser(640, 480).area_limit(), 8525);
    EXPECT_NEAR(relative_luminance(0xFFFFFF), 1.0, 1e-9);
    EXPECT_NEAR(relative_luminance(0x555555), 0.0908, 1e-4);
    EXPECT_NEAR(relative_luminance(0x00AA00), 0.7152 * 0.4020, 1e-4);
}

TEST(Flash, SequencesCount) {
    const std::uint32_t black = 0, white = 0xFFFFFF;
    const auto dark = [](double) { return 0u; };
    // The patch that stays under the area limit (532 pixels of 160 x 120)
    // and the one just over it.
    const int under = 23, over = 24;
    struct Case {
        std::string name;
        Sequence s;
        int luminance, red;
    };
    const std::vector<Case> cases = {
        {"2 Hz black and white", {W, H, dark, square(2, black, white)}, 2, 0},
        {"3 Hz black and white", {W, H, dark, square(3, black, white)}, 3, 0},
        {"4 Hz black and white", {W, H, dark, square(4, black, white)}, 4, 0},
        {"10 Hz black and white", {W, H, dark, square(10, black, white)}, 10, 0},
        {"10 Hz patch under the area limit", {under, under, dark, square(10, black, white)}, 0, 0},
        {"10 Hz patch over the area limit", {over, over, dark, square(10, black, white)}, 10, 0},
        {"patch flashing on a white ground",
         {over, over, [](double) { return 0xFFFFFFu; }, square(10, black, white)},
         10,
         0},
        {"10 Hz between light colours", {W, H, dark, square(10, white, 0xEEEEEE)}, 0, 0},
        {"10 Hz between dark greys", {W, H, dark, square(10, black, 0x555555)}, 0, 0},
        // Dark red is too dark for a luminance flash, but saturated red.
        {"5 Hz black and red", {W, H, dark, square(5, black, 0xAA0000)}, 0, 5},
        {"5 Hz black and bright red", {W, H, dark, square(5, black, 0xFF5555)}, 5, 5},
        // Magenta is bright enough for a luminance flash, and no saturated red.
        {"5 Hz black and magenta", {W, H, dark, square(5, black, 0xAA00AA)}, 5, 0},
        {"5 Hz red patch under the area limit",
         {under, under, dark, square(5, black, 0xAA0000)},
         0,
         0},
        // Fades count once they have come far enough, however small the steps.
        {"fade there and back over 4 s", {W, H, dark, triangle(0.25)}, 0, 0},
        {"fade there and back once a second", {W, H, dark, triangle(1)}, 1, 0},
        {"fade there and back 5 times a second", {W, H, dark, triangle(5)}, 5, 0},
        {"still picture", {W, H, dark, [](double) { return 0xFFFFFFu; }}, 0, 0},
        // One change is no flash; there and back within a second is one.
        {"drawn once", {W, H, dark, [](double t) { return t < 0.5 ? 0u : 0xFFFFFFu; }}, 0, 0},
        {"drawn and wiped more than a second later",
         {W, H, dark, [](double t) { return t < 0.5 || t >= 1.6 ? 0u : 0xFFFFFFu; }},
         0,
         0},
        {"shown for a tenth of a second",
         {W, H, dark, [](double t) { return t < 0.5 || t >= 0.6 ? 0u : 0xFFFFFFu; }},
         1,
         0},
    };
    for (const Case& c : cases) {
        const FlashAnalyser::Flashes f = worst(c.s);
        EXPECT_EQ(f.luminance, c.luminance) << c.name;
        EXPECT_EQ(f.red, c.red) << c.name;
    }
}

// Only the areas named are looked at, but new colours are looked at
// everywhere; a change again within 170 ms is fast.
TEST(Flash, MeasureSeesAreasNewColoursAndFastChanges) {
    FlashAnalyser a(W, H);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H, 0);
    const std::uint32_t colours[2] = {0, 0xFFFFFF};
    a.show({px.data(), W, colours}, 0);
    std::fill(px.begin(), px.end(), 1);
    a.show({px.data(), W, colours}, 100000);
    std::fill(px.begin(), px.end(), 0);
    const FlashArea corner{0, 0, 10, 10};
    a.advance(200000);
    const FlashCount soon = a.measure({px.data(), W, colours}, 200000, {&corner, 1});
    EXPECT_EQ(soon.luminance.transitions, 100);
    EXPECT_EQ(soon.luminance.fast, 100);
    EXPECT_EQ(a.measure({px.data(), W, colours}, 200000).luminance.transitions, W * H);
    a.advance(300000);
    const FlashCount later = a.measure({px.data(), W, colours}, 300000);
    EXPECT_EQ(later.luminance.transitions, W * H);
    EXPECT_EQ(later.luminance.fast, 0);
    const std::uint32_t swapped[2] = {0xFFFFFF, 0};
    std::fill(px.begin(), px.end(), 1);
    EXPECT_EQ(a.measure({px.data(), W, swapped}, 300000, {&corner, 1}).luminance.transitions,
              W * H);
}

// The guard's quick answer for a frame that changed a few pixels is the one
// a whole look gives: patches of random sizes flicker and move, some shown
// and some not, so that pixels that flashed too often already tip frames
// of small patches over the limit, and parts of patches change, so that
// areas over the limit hold changes under it and over it.
TEST(Flash, FewChangedPixelsAreJudgedAsAWholeLookJudgesThem) {
    // b judges and shows in one look, as the guard does: a's twin.
    FlashAnalyser a(W, H), b(W, H);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H, 0);
    // Red and a grey as light: between them only red transitions.
    std::uint32_t colours[4] = {0, 0xFFFFFF, 0xFF0000, 0x7F7F7F};
    a.show({px.data(), W, colours}, 0);
    b.show({px.data(), W, colours}, 0);
    std::uint32_t seed = 7;
    const auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    int too_much = 0, not_too_much = 0;
    FlashArea patch{20, 20, 30, 30};
    for (int i = 1; i < 900; ++i) {
        const std::uint64_t t = static_cast<std::uint64_t>(i) * kFrameUs;
        a.advance(t);
        if (next(4) == 0) {
            patch.w = 4 + next(40);
            patch.h = 4 + next(40);
            patch.x = next(W) - 10;  // partly outside, at times
            patch.y = next(H) - 10;
        }
        if (next(50) == 0) colours[1] = colours[1] == 0xFFFFFF ? 0xC0C0C0 : 0xFFFFFF;
        const auto colour = static_cast<std::uint8_t>(next(4));
        // At times only the patch's top rows take the colour: frames whose
        // changed pixels fall either side of the limit, in areas over it.
        const int rows = next(2) ? patch.h : next(patch.h + 1);
        for (int y = std::max(patch.y, 0); y < std::min(patch.y + rows, H); ++y)
            for (int x = std::max(patch.x, 0); x < std::min(patch.x + patch.w, W); ++x)
                px[static_cast<std::size_t>(y) * W + x] = colour;
        const FlashFrame f{px.data(), W, colours};
        const bool quick = a.would_be_too_much(f, t, {&patch, 1});
        ASSERT_EQ(quick, a.too_much(a.measure(f, t, {&patch, 1}))) << "frame " << i;
        const bool b_showed = b.show_unless_too_much(f, t, {&patch, 1});
        ASSERT_EQ(b_showed, !quick) << "frame " << i;
        ++(quick ? too_much : not_too_much);
        if (!quick || next(2) == 0) {
            a.show(f, t, {&patch, 1});
            if (!b_showed) b.show(f, t, {&patch, 1});
        }
    }
    EXPECT_GT(too_much, 20);
    EXPECT_GT(not_too_much, 20);
}

bool operator==(const FlashCount::Kind& a, const FlashCount::Kind& b) {
    return a.transitions == b.transitions && a.fast == b.fast && a.over == b.over;
}

// The analyser's compact state (luminance and red as integers, a colour
// number and half a byte a sixteenth per pixel) decides and counts as the
// float analyser did: every step between two colours of the EGA palette
// (there and back, so both ways count); random pictures drawn in random
// palettes, at random times, judged in areas or whole; and a patch
// flickering every millisecond, more often in a sixteenth than half a byte
// counts.
TEST(Flash, CompactStateCountsAsTheFloatAnalyserDid) {
    std::array<std::uint32_t, 64> ega{};
    for (int i = 0; i < 64; ++i) ega[static_cast<std::size_t>(i)] = platform::ega_to_rgb(i);
    const auto same = [](const FlashCount& a, const FlashCount& b) {
        return a.luminance == b.luminance && a.red == b.red;
    };
    for (std::uint32_t from : ega)
        for (std::uint32_t to : ega) {
            FlashAnalyser a(1, 1);
            reference::FlashAnalyser r(1, 1);
            const std::uint8_t px = 0;
            std::uint64_t t = 0;
            for (std::uint32_t c : {from, to, from, to}) {
                const FlashFrame f{&px, 1, {&c, 1}};
                ASSERT_TRUE(same(a.show(f, t), r.show(f, t))) << std::hex << from << " " << to;
                t += 200000;
            }
        }

    // b judges and shows in one look (show_unless_too_much), as the guard
    // does; it must stay a's twin.
    constexpr int w = 96, h = 64;
    FlashAnalyser a(w, h), b(w, h);
    reference::FlashAnalyser r(w, h);
    std::mt19937 rng(11);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h, 0);
    std::array<std::uint32_t, 16> colours{};
    for (auto& c : colours) c = ega[static_cast<std::size_t>(pick(64))];
    std::uint64_t t = 0;
    int turned = 0, held = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        t += static_cast<std::uint64_t>(1000 + pick(60000));
        if (pick(8) == 0)
            colours[static_cast<std::size_t>(pick(16))] = ega[static_cast<std::size_t>(pick(64))];
        std::vector<FlashArea> areas;
        for (int n = pick(4); n > 0; --n) {
            FlashArea b{pick(w), pick(h), 1 + pick(w), 1 + pick(h)};
            const auto number = static_cast<std::uint8_t>(pick(16));
            for (int y = b.y; y < std::min(b.y + b.h, h); ++y)
                for (int x = b.x; x < std::min(b.x + b.w, w); ++x)
                    px[static_cast<std::size_t>(y) * w + x] = number;
            areas.push_back(b);
        }
        const FlashFrame f{px.data(), w, colours};
        const std::span<const FlashArea> looked =
            pick(3) == 0 ? std::span<const FlashArea>() : std::span<const FlashArea>(areas);
        a.advance(t);
        r.advance(t);
        b.advance(t);
        const FlashCount m = a.measure(f, t, looked);
        ASSERT_TRUE(same(m, r.measure(f, t, looked))) << "frame " << frame;
        ASSERT_TRUE(same(m, b.measure(f, t, looked))) << "frame " << frame;
        ASSERT_EQ(a.would_be_too_much(f, t, looked), r.would_be_too_much(f, t, looked))
            << "frame " << frame;
        const bool b_showed = b.show_unless_too_much(f, t, looked);
        ASSERT_EQ(b_showed, !a.too_much(m)) << "frame " << frame;
        if (a.too_much(m) && pick(2) == 0) {
            ++held;
            continue;
        }
        if (!b_showed) b.show(f, t, looked);
        const FlashCount shown = a.show(f, t, looked);
        turned += shown.luminance.transitions > 0;
        ASSERT_TRUE(same(shown, r.show(f, t, looked))) << "frame " << frame;
        const FlashAnalyser::Flashes fa = a.flashes();
        const reference::FlashAnalyser::Flashes fr = r.flashes();
        ASSERT_EQ(fa.luminance, fr.luminance);
        ASSERT_EQ(fa.red, fr.red);
        ASSERT_EQ(fa.transitions, fr.transitions);
        ASSERT_EQ(b.flashes().transitions, fr.transitions);
    }
    EXPECT_GT(turned, 1000);
    EXPECT_GT(held, 50);

    for (int i = 0; i < 300; ++i) {
        t += 1000;
        const auto number = static_cast<std::uint8_t>(i % 2 ? 15 : 0);
        for (int y = 10; y < 40; ++y) std::fill_n(px.begin() + y * w + 20, 30, number);
        const FlashFrame f{px.data(), w, colours};
        colours[0] = 0;
        colours[15] = 0xFFFFFF;
        ASSERT_TRUE(same(a.show(f, t), r.show(f, t))) << "flicker " << i;
        ASSERT_EQ(a.flashes().transitions, r.flashes().transitions) << "flicker " << i;
    }
    EXPECT_GT(a.flashes().transitions, 16);
    for (int i = 0; i < 20; ++i) {
        t += 100000;
        const FlashFrame f{px.data(), w, colours};
        ASSERT_TRUE(same(a.show(f, t), r.show(f, t))) << "after " << i;
        ASSERT_EQ(a.flashes().transitions, r.flashes().transitions) << "after " << i;
    }
    EXPECT_EQ(a.flashes().transitions, 0);
}

TEST(Flash, NewColoursReachEachPixelOfTheirsAndNoOther) {
    // Sixteen numbers in a pattern that puts each at every place of an
    // eight-pixel run, on rows of a width that leaves a short run at the end.
    constexpr int w = W + 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = (x * 7 + y * 3) % 16;
    std::uint32_t dark[16] = {};
    const FlashArea corner{0, 0, 10, 10};
    for (const std::vector<int>& lit :
         std::vector<std::vector<int>>{{5}, {0, 15}, {1, 2, 3, 4}, {1, 2, 3, 4, 9}, {}}) {
        std::vector<int> numbers = lit;
        if (numbers.empty())
            for (int n = 0; n < 16; ++n) numbers.push_back(n);
        FlashAnalyser a(w, H);
        a.show({px.data(), w, dark}, 0);
        std::uint32_t colours[16] = {};
        long long expected = 0;
        for (int n : numbers) {
            colours[n] = 0xFFFFFF;
            expected += std::count(px.begin(), px.end(), static_cast<std::uint8_t>(n));
        }
        a.advance(500000);
        for (const std::span<const FlashArea> areas :
             {std::span<const FlashArea>(&corner, 1), std::span<const FlashArea>()})
            EXPECT_EQ(a.measure({px.data(), w, colours}, 500000, areas).luminance.transitions,
                      expected)
                << numbers.size() << " numbers";
        // Shown, the same frame makes none.
        a.show({px.data(), w, colours}, 500000);
        EXPECT_EQ(a.measure({px.data(), w, colours}, 500000).luminance.transitions, 0);
    }
}

// Runs a guard over `frames` (picture and colours at each 1/60 s) and
// checks what it showed: another analyser finds at most three flashes in
// any second, and each frame shown is one the input had at most 1/3 s
// before. Returns the worst second of the input shown unguarded.
struct Guarded {
    int shown_flashes = 0;
    std::uint64_t longest_hold_us = 0;
    int choices[3] = {};
};
Guarded guarded(
    const std::function<void(double, std::vector<std::uint8_t>&, std::uint32_t*)>& frame,
    bool enabled, double seconds = 3,
    const std::function<void(FlashChoice)>& chosen = [](FlashChoice) {}) {
    FlashGuard guard(W, H);
    guard.set_enabled(enabled);
    FlashAnalyser watcher(W, H);
    Guarded run;
    std::vector<std::uint8_t> next(static_cast<std::size_t>(W) * H), shown = next;
    std::uint32_t colours[2] = {}, shown_colours[2] = {};
    std::uint64_t last_shown_input = 0;  // when the input was what shows now
    for (std::uint64_t t = 0; t <= static_cast<std::uint64_t>(seconds * 1e6); t += kFrameUs) {
        frame(static_cast<double>(t) / 1e6, next, colours);
        const FlashFrame candidate{next.data(), W, colours};
        const FlashFrame recoloured{next.data(), W, shown_colours};
        const bool differ = !std::equal(colours, colours + 2, shown_colours);
        const FlashChoice c = guard.choose(candidate, differ ? &recoloured : nullptr, t);
        ++run.choices[static_cast<int>(c)];
        chosen(c);
        if (c != FlashChoice::Hold) shown = next;
        if (c == FlashChoice::Show) std::copy(colours, colours + 2, shown_colours);
        if (shown == next && std::equal(colours, colours + 2, shown_colours)) last_shown_input = t;
        run.longest_hold_us = std::max(run.longest_hold_us, t - last_shown_input);
        watcher.show({shown.data(), W, shown_colours}, t);
        run.shown_flashes = std::max(run.shown_flashes, watcher.flashes().worst());
    }
    return run;
}

TEST(FlashGuard, KeepsToThreeFlashesAndHoldsBriefly) {
    struct Case {
        std::string name;
        std::function<void(double, std::vector<std::uint8_t>&, std::uint32_t*)> frame;
        int unguarded;
    };
    const auto palette = [](double hz) {
        return [hz](double t, std::vector<std::uint8_t>& px, std::uint32_t* c) {
            std::fill(px.begin(), px.end(), 1);
            c[0] = 0;
            c[1] = std::fmod(t * hz, 1.0) < 0.5 ? 0xFFFFFFu : 0u;
        };
    };
    const std::vector<Case> cases = {
        {"colours at 10 Hz", palette(10), 10},
        {"colours at 30 Hz", palette(30), 30},
        {"colours at 2 Hz", palette(2), 2},
        {"picture at 10 Hz",
         [](double t, std::vector<std::uint8_t>& px, std::uint32_t* c) {
             c[0] = 0;
             c[1] = 0xFFFFFF;
             std::fill(px.begin(), px.end(), std::fmod(t * 10, 1.0) < 0.5 ? 1 : 0);
         },
         10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guarded(c.frame, false).shown_flashes, c.unguarded) << c.name;
        const Guarded run = guarded(c.frame, true);
        EXPECT_LE(run.shown_flashes, 3) << c.name;
        EXPECT_LE(run.longest_hold_us, 1000000u / 3) << c.name;
    }
}

// A picture drawn on while its colours flash: the drawing shows at once,
// in the colours shown, while the colours wait.
TEST(FlashGuard, DrawingGoesOnWhileColoursWait) {
    const Guarded run = guarded(
        [](double t, std::vector<std::uint8_t>& px, std::uint32_t* c) {
            std::fill(px.begin(), px.end(), 1);
            c[0] = 0;
            c[1] = std::fmod(t * 30, 1.0) < 0.5 ? 0xFFFFFFu : 0u;
            // A line growing along the top row, in colour 0.
            const int n = std::min(W, static_cast<int>(t * 60));
            std::fill(px.begin(), px.begin() + n, 0);
        },
        true);
    EXPECT_GT(run.choices[static_cast<int>(FlashChoice::KeepColours)], 0);
    EXPECT_EQ(run.choices[static_cast<int>(FlashChoice::Hold)], 0);
    EXPECT_LE(run.shown_flashes, 3);
}

// New colours (a key's) while the drawing sweeps over the whole picture in
// the colours they change: drawing on in the old colours, each frame would
// keep them back again; they show within twice 170 ms and a frame, and the
// drawing waits no longer than that.
TEST(FlashGuard, ColoursWaitingForTheDrawingShowSoon) {
    constexpr std::uint64_t kKeyUs = 500000;
    std::uint64_t shown_at = 0;
    std::uint64_t t_now = 0;
    const Guarded run = guarded(
        [&](double t, std::vector<std::uint8_t>& px, std::uint32_t* c) {
            t_now = static_cast<std::uint64_t>(std::llround(t * 1e6));
            const bool key = t_now >= kKeyUs;
            c[0] = key ? 0xFFFFFFu : 0u;
            c[1] = key ? 0u : 0xFFFFFFu;
            // Three rows a frame, number 1 on the first lap, 0 on the next.
            const int frame = static_cast<int>(std::llround(t * 60));
            const int row = frame * 3 % H;
            const auto number = static_cast<std::uint8_t>(frame * 3 / H % 2 == 0);
            std::fill(px.begin() + row * W, px.begin() + (row + 3) * W, number);
        },
        true, 2,
        [&](FlashChoice choice) {
            if (choice == FlashChoice::Show && t_now >= kKeyUs && !shown_at) shown_at = t_now;
        });
    ASSERT_GT(shown_at, 0u) << "the new colours never showed";
    EXPECT_LE(shown_at - kKeyUs, 2 * kTransitionGapUs + 2 * kFrameUs);
    EXPECT_GT(run.choices[static_cast<int>(FlashChoice::KeepColours)], 0);
    EXPECT_LE(run.longest_hold_us, 2 * kTransitionGapUs + 2 * kFrameUs);
    EXPECT_LE(run.shown_flashes, 3);
}

// A held frame says when it may show: once enough of the pixels it would
// change again are 170 ms past their last transition, the older first.
TEST(FlashGuard, AHeldFrameSaysWhenItMayShow) {
    FlashGuard guard(W, H);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H, 0);
    const std::uint32_t colours[2] = {0, 0xFFFFFF};
    const auto rows = [&](int from, int to, std::uint8_t n) {
        std::fill(px.begin() + from * W, px.begin() + to * W, n);
    };
    const FlashFrame f{px.data(), W, colours};
    EXPECT_EQ(guard.choose(f, nullptr, 0), FlashChoice::Show);
    rows(0, 10, 1);  // 1600 pixels, each of the two groups over the limit
    EXPECT_EQ(guard.choose(f, nullptr, 1000000), FlashChoice::Show);
    rows(10, 20, 1);
    EXPECT_EQ(guard.choose(f, nullptr, 1050000), FlashChoice::Show);
    rows(0, 20, 0);  // both back within 170 ms
    EXPECT_EQ(guard.choose(f, nullptr, 1100000), FlashChoice::Hold);
    // The first group ages out at 1170 ms, but the second alone is over the
    // limit until 1220 ms.
    EXPECT_EQ(guard.held_until(), 1220000u);
    EXPECT_EQ(guard.choose(f, nullptr, 1219000), FlashChoice::Hold);
    EXPECT_EQ(guard.held_until(), 1220000u);
    EXPECT_EQ(guard.choose(f, nullptr, 1220000), FlashChoice::Show);
}

// The presenter's guard, as a window uses it: colour 0 of a black screen
// turns white and back every frame of 60 a second while a line is drawn.
TEST(PresenterGuard, HoldsColoursNotTheDrawingNorTheVga) {
    harness::Session session(harness::Config{.speed = 0, .graphics = true});
    platform::Vga& vga = platform::vga();
    bgi::setviewport(0, 0, 639, 479, 1);
    bgi::cleardevice();
    std::vector<std::uint32_t> px(640 * 480);
    const Target out{px.data(), 640 * 4, 640, 480, kXrgb8888};
    for (const bool guarded : {true, false}) {
        Presenter p(Scaling::Integer);
        p.set_flash_guard(guarded);
        std::vector<std::uint64_t> changes;  // when the output's colour 0 changed
        std::uint32_t seen = 0;
        std::uint64_t t = 0, since = 0;  // since when the output differs from the VGA
        for (int f = 0; f < 180; ++f, t += kFrameUs) {
            vga.palette[0] = f % 2 ? 63 : 0;
            vga.screen.pixels[static_cast<std::size_t>(400 * 640 + f)] = 15;
            vga.changes.mark({f, 400, 1, 1});
            p.present(vga, true, out, t);
            EXPECT_EQ(vga.palette[0], f % 2 ? 63 : 0);
            // The drawing shows at once, in the colours shown.
            EXPECT_EQ(px[static_cast<std::size_t>(400 * 640 + f)], 0xFFFFFFu) << f;
            if (px[0] != seen) changes.push_back(t), seen = px[0];
            const bool same = px[0] == platform::ega_to_rgb(vga.palette[0]);
            EXPECT_EQ(p.holding(), !same) << f;
            if (same) since = t;
            EXPECT_LE(t - since, 1000000u / 3) << f;
        }
        int most = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            int n = 0;
            for (std::size_t j = i; j < changes.size() && changes[j] < changes[i] + 1000000; ++j)
                ++n;
            most = std::max(most, n);
        }
        // Seven changes a second are three flashes (and a half); unguarded,
        // one a frame.
        if (guarded)
            EXPECT_LE(most / 2, 3);
        else
            EXPECT_GE(most, 60);
        // The colours stop changing: the last of them shows, soon.
        const std::uint64_t stop = t;
        while (p.holding() && t < stop + 1000000) p.present(vga, true, out, t += kFrameUs);
        EXPECT_EQ(px[0], platform::ega_to_rgb(vga.palette[0]));
        EXPECT_LE(t - stop, 1000000u / 3);
    }
}

// The worst second that belvo-pic --flash-report finds in a recording.
int worst_second(const std::string& gif) {
    const harness::RunResult r = harness::run_pic({"--flash-report", gif});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("worst second: (\\d+) ")))
        return std::stoi(m[1].str());
    EXPECT_NE(r.out.find("worst second: no flashes"), std::string::npos) << r.out;
    return 0;
}

// Headless recordings of the effects that flash, with and without the
// guard: at most three flashes a second with it, more without, and the
// same program either way.
TEST(FlashGuard, RecordingsKeepToThreeFlashesAndTheProgramRunsAsItWould) {
    std::string plus = "@1s ENTER @2s";
    for (int i = 0; i < 90; ++i) plus += " + +33";  // a held key, 30 a second
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int unguarded_at_least;
    };
    const std::vector<Case> cases = {
        {"colours rotated 10 times a second",
         {"--cycle-colours", "0.1", "--keys", "@1s ENTER @5s X"},
         4},
        {"+ held", {"--keys", plus + " @5s X", "--record-fps", "30"}, 6},
    };
    harness::TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> traces;
        for (const bool guarded : {true, false}) {
            // A fixed clock: the panel shows the time.
            std::vector<std::string> args = {"--headless",    "--seed",    "1",
                                             "--epoch",       "700000000", "--record",
                                             dir / "run.gif", "--trace",   dir / "run.trace"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (!guarded) args.push_back("--allow-flashing");
            const harness::RunResult r = harness::run_belvo(args);
            ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
            const int worst = worst_second(dir / "run.gif");
            if (guarded)
                EXPECT_LE(worst, 3) << c.name;
            else
                EXPECT_GE(worst, c.unguarded_at_least) << c.name;
            traces.push_back(harness::read_file(dir / "run.trace"));
        }
        EXPECT_EQ(traces[0], traces[1]) << c.name;
    }
}

// The screensaver dialog's most frequent choices never come near the
// limit, guard or no guard.
TEST(FlashGuard, TheScreensaversChoicesStayFarFromTheLimit) {
    harness::TempDir dir;
    const harness::RunResult r = harness::run_belvo(
        {"--headless", "--seed", "3", "--cycle-colours", "1", "--mix-every", "30", "--wipe-every",
         "2", "--keys", "@1s ENTER @40s X", "--record", dir / "saver.gif", "--allow-flashing"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(worst_second(dir / "saver.gif"), 2);
}

}  // namespace
