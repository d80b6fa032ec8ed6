// The scaler against the one it replaced, kept as the reference: the same
// bytes for every filter, output size, source rectangle, palette and part
// of the picture, on screens of random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/present/presenter.hpp"
#include "platform/present/scaler.hpp"
#include "tests/support/reference_scaler.hpp"

using namespace platform::present;
using platform::kWholeScreen;
using platform::Rect;

namespace {

constexpr int W = platform::Framebuffer::width;
constexpr int H = platform::Framebuffer::height;

struct Case {
    int w, h;
    Scaling scaling;
    Rect source;
};

// A picture-sized buffer with spare pixels at the end of each row, which
// neither scaler may touch.
struct Picture {
    Picture(const Rect& p, int spare)
        : pitch((p.w + spare) * 4), px(static_cast<std::size_t>(p.w + spare) * p.h, 0xA5A5A5A5) {}
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(px.data()); }
    int pitch;
    std::vector<std::uint32_t> px;
};

TEST(Scaler, MatchesTheReferenceOnRandomFrames) {
    std::mt19937 rng(2026);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Case> cases = {
        {1920, 1080, Scaling::Sharp, kWholeScreen},       // 2.25x: few seam weights
        {3840, 2160, Scaling::Sharp, kWholeScreen},       // 4.5x
        {1280, 960, Scaling::Integer, kWholeScreen},      // whole multiple
        {1366, 768, Scaling::Nearest, kWholeScreen},      // nearest, not whole
        {500, 375, Scaling::Sharp, kWholeScreen},         // shrunk: area average
        {1000, 952, Scaling::Sharp, {3, 3, 477, 476}},    // a crop
        {1440, 1080, Scaling::Sharp, {100, 50, 64, 48}},  // 22.5x: long runs
        {1440, 1080, Scaling::Nearest, {7, 9, 64, 48}},
    };
    const Scaling scalings[] = {Scaling::Integer, Scaling::Sharp, Scaling::Nearest};
    for (int i = 0; i < 20; ++i) {
        Rect source = kWholeScreen;
        if (pick(0, 1)) {
            source.x = pick(0, W - 2), source.y = pick(0, H - 2);
            source.w = pick(1, W - source.x), source.h = pick(1, H - source.y);
        }
        cases.push_back({pick(1, 2600), pick(1, 1800), scalings[pick(0, 2)], source});
    }

    platform::Framebuffer fb;
    for (const Case& c : cases) {
        const Fit f = fit(c.w, c.h, c.source, c.scaling);
        const Rect& p = f.picture;
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " scaling " << static_cast<int>(c.scaling)
                     << " source " << c.source.x << "," << c.source.y << " " << c.source.w << "x"
                     << c.source.h << " picture " << p.w << "x" << p.h);
        // Colour numbers with stray high bits, which both must ignore.
        for (auto& b : fb.pixels) b = static_cast<std::uint8_t>(rng());
        std::uint32_t lut[16];
        for (auto& v : lut) v = static_cast<std::uint32_t>(rng());

        Scaler scaler;
        reference::Scaler ref;
        scaler.build(f, c.source, c.scaling);
        ref.build(f, c.source, c.scaling);
        ASSERT_EQ(scaler.x().out, p.w);
        Picture got(p, 3), want(p, 3);
        scaler.convert(fb, lut, got.data(), got.pitch, {0, 0, p.w, p.h});
        ref.convert(fb, lut, want.data(), want.pitch, {0, 0, p.w, p.h});
        ASSERT_EQ(got.px, want.px) << "whole picture";

        // Then parts of it, the way the presenter converts changed
        // rectangles, with the screen and now and then the palette changed
        // in between (no part converted from stale colours or tables).
        for (int part = 0; part < 6; ++part) {
            for (int k = 0; k < 2000; ++k)
                fb.pixels[static_cast<std::size_t>(pick(0, W * H - 1))] =
                    static_cast<std::uint8_t>(rng());
            if (part % 3 == 2) lut[pick(0, 15)] = static_cast<std::uint32_t>(rng());
            const int x = pick(0, p.w - 1), y = pick(0, p.h - 1);
            const Rect r{x, y, pick(1, p.w - x), pick(1, p.h - y)};
            scaler.convert(fb, lut, got.data(), got.pitch, r);
            ref.convert(fb, lut, want.data(), want.pitch, r);
            ASSERT_EQ(got.px, want.px) << "part " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
    }
}

}  // namespace
