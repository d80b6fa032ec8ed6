// The presenter: fitting, scaling filters, the border band, pixel formats,
// and change tracking that never misses a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/core/machine.hpp"
#include "platform/graphics/graphics.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/scaler.hpp"
#include "tests/support/harness.hpp"

using namespace platform::present;
using platform::kWholeScreen;
using platform::Rect;

namespace {

constexpr int W = platform::Framebuffer::width;
constexpr int H = platform::Framebuffer::height;

// An output buffer and its target.
struct Output {
    // The fill is a value that no test expects, so a pixel the presenter left out shows up. target
    // points into px, which is why px is declared first and must not be resized. The second field
    // of the target is the row length in bytes.
    Output(int w, int h, PixelFormat f = kXrgb8888)
        : px(static_cast<std::size_t>(w) * h, 0xDEADBEEF), target{px.data(), w * 4, w, h, f} {}
    std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * target.w + x]; }
    std::vector<std::uint32_t> px;
    Target target;
};

// Goes through the default palette, so it gives the expected value only where a test has left the
// palette alone.
std::uint32_t rgb(int color) {
    return platform::ega_to_rgb(platform::kDefaultPalette[static_cast<std::size_t>(color)]);
}

// Shifts of 0, 8 and 16 pick blue, green and red.
int channel(std::uint32_t p, int shift) {
    return static_cast<int>(p >> shift & 0xFF);
}

// Largest difference of any channel.
int distance(std::uint32_t a, std::uint32_t b) {
    // The loop stops below bit 24, so the top byte, alpha or unused, does not count. Between
    // 0x0000AA and 0xFFFFFF the differences are 85, 255 and 255, and the answer is 255.
    int d = 0;
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(channel(a, s) - channel(b, s)));
    return d;
}

// A fresh screen in graphics mode, drawn on through the library.
class Present : public ::testing::Test {
  protected:
    // The session is a member initialised before the body, so graphics mode is on by the time the
    // library is called. The viewport is the whole screen, with clipping.
    Present() : session_(harness::Config{.speed = 0, .graphics = true}) {
        bgi::setviewport(0, 0, W - 1, H - 1, 1);
        bgi::cleardevice();
    }
    platform::Vga& vga() { return platform::vga(); }
    // Colour numbers straight into the framebuffer, marked as such.
    void paint(int x, int y, int color) {
        // This write goes round the library, which would have marked the change itself. Without
        // the mark on the next line, a presenter that has already looked could miss it.
        vga().screen.pixels[static_cast<std::size_t>(y) * W + x] = static_cast<std::uint8_t>(color);
        vga().changes.mark({x, y, 1, 1});
    }
    harness::Session session_;
};

// Both orders of each pair give the same answer; an empty rectangle, wherever
// it stands, adds nothing to a union and leaves nothing of an intersection.
TEST(RectHelpers, IntersectAndUniteEitherWay) {
    struct Case {
        const char* what;
        // both is the intersection and around the union. For the negative place, a covers x -10 to
        // 2 and b covers -4 to 16, so they share 6 columns and span 26; rows -8 to 2 and -20 to -6
        // share 2 and span 22.
        Rect a, b, both, around;
    } cases[] = {
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {"touching", {0, 0, 10, 10}, {10, 0, 5, 10}, {}, {0, 0, 15, 10}},
        {"disjoint", {0, 0, 4, 4}, {10, 20, 2, 3}, {}, {0, 0, 12, 23}},
        {"contained", {0, 0, 20, 20}, {5, 6, 3, 4}, {5, 6, 3, 4}, {0, 0, 20, 20}},
        {"empty, far off", {100, 100, 0, 5}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {"negative width", {-50, -50, -3, 10}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {"negative place",
         {-10, -8, 12, 10},
         {-4, -20, 20, 14},
         {-4, -8, 6, 2},
         {-10, -20, 26, 22}},
        {"both empty", {5, 5, 0, 0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is exact, so an intersection without area must come back as the default
        // rectangle, also for two that merely touch at an edge.
        EXPECT_EQ(intersect(c.a, c.b), c.both);
        EXPECT_EQ(intersect(c.b, c.a), c.both);
        for (const Rect& u : {unite(c.a, c.b), unite(c.b, c.a)}) {
            // For two empty inputs any empty rectangle will do, so its place and size are not
            // compared.
            if (c.around.empty())
                EXPECT_TRUE(u.empty());
            else
                EXPECT_EQ(u, c.around);
        }
    }
}

TEST(Fit, PlacesThePictureAndItsBand) {
    // Twice this crop is 954 by 952, which gives the table an output that it fills exactly at 2x.
    const Rect crop{3, 3, 477, 476};
    struct Case {
        int w, h;
        Rect source;
        Scaling scaling;
        // At 1920x1080 the scale is 1080 / 480 = 2.25: the picture is 1440 wide and starts at
        // (1920 - 1440) / 2 = 240. The band is 8 * 2.25 = 18 wide, so it starts at 222. No rows
        // are left above or below, so it is cut off there.
        Rect picture, band;
        // The whole part of the scale: 2 for 2.25, 1 for 1.025, and 0 when the picture shrinks or
        // there is no output.
        int multiple;
        // True in the one row that shrinks the picture, 640 to 500, where several source pixels
        // share an output pixel.
        bool averaged;
    } cases[] = {
        {640, 480, kWholeScreen, Scaling::Integer, {0, 0, 640, 480}, {0, 0, 640, 480}, 1, false},
        {656, 496, kWholeScreen, Scaling::Integer, {8, 8, 640, 480}, {0, 0, 656, 496}, 1, false},
        {656, 496, kWholeScreen, Scaling::Sharp, {0, 2, 656, 492}, {0, 0, 656, 496}, 1, false},
        {1312,
         992,
         kWholeScreen,
         Scaling::Integer,
         {16, 16, 1280, 960},
         {0, 0, 1312, 992},
         2,
         false},
        {1920,
         1080,
         kWholeScreen,
         Scaling::Sharp,
         {240, 0, 1440, 1080},
         {222, 0, 1476, 1080},
         2,
         false},
        {1920,
         1080,
         kWholeScreen,
         Scaling::Nearest,
         {240, 0, 1440, 1080},
         {222, 0, 1476, 1080},
         2,
         false},
        {1920,
         1080,
         kWholeScreen,
         Scaling::Integer,
         {320, 60, 1280, 960},
         {304, 44, 1312, 992},
         2,
         false},
        {500, 400, kWholeScreen, Scaling::Integer, {0, 12, 500, 375}, {0, 6, 500, 387}, 0, true},
        {954, 952, crop, Scaling::Integer, {0, 0, 954, 952}, {0, 0, 954, 952}, 2, false},
        {1000, 952, crop, Scaling::Sharp, {23, 0, 954, 952}, {7, 0, 986, 952}, 2, false},
        {0, 480, kWholeScreen, Scaling::Sharp, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        const Fit f = fit(c.w, c.h, c.source, c.scaling);
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " scaling " << static_cast<int>(c.scaling));
        EXPECT_EQ(f.picture, c.picture);
        EXPECT_EQ(f.band, c.band);
        EXPECT_EQ(f.multiple, c.multiple);
        EXPECT_EQ(f.averaged, c.averaged);
    }
    // Integer is chosen when the largest picture that fits is a whole multiple. At 1280x1024 the
    // width allows exactly 2x and the spare rows become bars, while 1920x1080 would give 2.25x and
    // gets Sharp.
    EXPECT_EQ(default_scaling(1280, 960), Scaling::Integer);
    EXPECT_EQ(default_scaling(1280, 1024), Scaling::Integer);  // 2x with bars
    EXPECT_EQ(default_scaling(1920, 1440), Scaling::Integer);
    EXPECT_EQ(default_scaling(1920, 1080), Scaling::Sharp);
    EXPECT_EQ(default_scaling(954, 952, crop), Scaling::Integer);
}

TEST(Format, FromMasksCoversTheBackendsLayouts) {
    struct Case {
        std::uint32_t r, g, b, a;
        bool ok;
        // Each channel moves to the byte its mask names. With red in the low byte, 0x12 goes last
        // and 0x123456 becomes 0x563412. An alpha mask is filled with ones; without one those bits
        // stay zero.
        std::uint32_t pixel;  // of 0x123456
    } cases[] = {
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000, true, 0xFF123456},  // SDL ARGB8888
        {0xFF0000, 0xFF00, 0xFF, 0, true, 0x00123456},           // XRGB8888, X11 depth 24
        {0xFF, 0xFF00, 0xFF0000, 0, true, 0x00563412},           // X11 BGR visual
        {0xFF000000, 0xFF0000, 0xFF00, 0, true, 0x12345600},     // RGBX, channels up high
        {0xFF, 0xFF00, 0xFF0000, 0xFF000000, true, 0xFF563412},  // RGBA bytes little-endian
        {0xF800, 0x7E0, 0x1F, 0, false, 0},                      // 16 bits a pixel
        {0xFF0000, 0xFF0000, 0xFF, 0, false, 0},                 // a channel twice
        {0xFF0000, 0xFF00, 0xFF, 0xFF, false, 0},                // alpha over blue
    };
    for (const Case& c : cases) {
        const auto f = PixelFormat::from_masks(c.r, c.g, c.b, c.a);
        // A layout is refused when a channel is not a whole byte or when two masks overlap. An
        // assertion is used because f is read below.
        ASSERT_EQ(f.has_value(), c.ok) << std::hex << c.r << " " << c.g << " " << c.b;
        if (f) {
            EXPECT_EQ(f->pixel(0x123456), c.pixel) << std::hex << c.r;
        }
    }
    EXPECT_EQ(PixelFormat::from_masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000), kArgb8888);
    EXPECT_EQ(PixelFormat::from_masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000), kRgbaBytes);
}

TEST_F(Present, RgbaBytesLandInMemoryOrder) {
    paint(0, 0, 4);  // red, 0xAA0000
    Output out(W, H, kRgbaBytes);
    Presenter(Scaling::Integer).present(vga(), true, out.target);
    std::uint8_t bytes[4];
    // Copying the bytes out shows their order in memory, which comparing the pixel as one 32-bit
    // number would hide.
    std::memcpy(bytes, out.px.data(), 4);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 0xFF);
}

TEST_F(Present, IntegerScalingRepeatsEachPixelExactly) {
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) paint(x, y, static_cast<int>(rng() % 16));
    for (Scaling s : {Scaling::Integer, Scaling::Sharp, Scaling::Nearest}) {
        // 24 by 18 is exactly three times the 8 by 6 source, so there is no room for a band and
        // output pixel (x, y) comes from (x / 3, y / 3). At a whole multiple, the blending filter
        // too must not mix anything.
        Output out(24, 18);
        Presenter p(s, {0, 0, 8, 6});
        p.present(vga(), true, out.target);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(out.at(x, y), rgb(vga().screen.at(x / 3, y / 3)))
                    << x << "," << y << " scaling " << static_cast<int>(s);
    }
}

TEST(Sharp, WeightsAddUpAndOnlySeamsBlend) {
    // The first three pairs enlarge by more than two. From 8 to 11 no output pixel lies a whole
    // pixel away from a seam, so that pair tests the weights alone.
    for (auto [source, out] : {std::pair{640, 1440}, {480, 1080}, {477, 1000}, {8, 11}}) {
        const Axis a = Axis::sharp(source, out);
        ASSERT_EQ(a.kind, Axis::Kind::TwoTap);
        const double scale = static_cast<double>(out) / source;
        for (int d = 0; d < out; ++d) {
            const auto i = static_cast<std::size_t>(d);
            ASSERT_LT(a.w[i], 256);
            // Reads one source pixel, or two neighbours with both weights
            // (256 - w and w) above zero: together exactly one.
            ASSERT_TRUE(a.w[i] == 0 ? a.a[i] == a.b[i] : a.b[i] == a.a[i] + 1) << d;
            // Away from the seams, the pixel's own source pixel alone.
            const double centre = (d + 0.5) / scale;
            // centre is the output pixel's middle in source units, where whole numbers are the
            // seams. Multiplying by scale turns the distance into output pixels. From 640 to 1440,
            // d = 4 gives 4.5 / 2.25 = 2.0, right on a seam, so blending is allowed.
            const double seam = std::abs(centre - std::round(centre)) * scale;
            if (seam >= 1.0) {
                ASSERT_EQ(a.w[i], 0) << source << "->" << out << " at " << d;
            }
        }
    }
}

TEST_F(Present, SharpKeepsSourceColoursInsideAndBlendsOnlyNeighbours) {
    std::mt19937 rng(3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            vga().screen.pixels[static_cast<std::size_t>(y) * W + x] =
                static_cast<std::uint8_t>(rng() % 16);
    // The loop wrote the pixels directly, so one mark for the whole screen makes up for it.
    vga().changes.mark_all();
    Output out(1920, 1080);
    Presenter p(Scaling::Sharp);
    p.present(vga(), true, out.target);
    const double scale = 1080.0 / 480;
    auto source_of = [&](int d) { return (d + 0.5) / scale; };
    // A step of 5 shares no factor with 9, so the rows looked at still pass through all nine
    // phases.
    for (int y = 0; y < 1080; y += 5) {  // every phase of the 9-row period
        const double sy = source_of(y);
        const bool inside_y = std::abs(sy - std::round(sy)) * scale >= 1.0;
        for (int x = 240; x < 1680; ++x) {
            // The picture is 1440 wide and starts at column 240, which has to come off before a
            // column can be turned into a source position.
            const double sx = source_of(x - 240);
            const bool inside_x = std::abs(sx - std::round(sx)) * scale >= 1.0;
            const int cx = static_cast<int>(sx), cy = static_cast<int>(sy);
            const std::uint32_t got = out.at(x, y);
            if (inside_x && inside_y) {
                ASSERT_EQ(got, rgb(vga().screen.at(cx, cy))) << x << "," << y;
                continue;
            }
            // Within the range of the (up to four) source pixels around.
            for (int s = 0; s < 24; s += 8) {
                // A weighted mean cannot leave the range of its inputs. The search takes the 3 by
                // 3 block around the source pixel, cut at the screen's edges, which contains
                // whichever neighbours were blended.
                int lo = 255, hi = 0;
                for (int v = std::max(0, cy - 1); v <= std::min(H - 1, cy + 1); ++v)
                    for (int u = std::max(0, cx - 1); u <= std::min(W - 1, cx + 1); ++u) {
                        lo = std::min(lo, channel(rgb(vga().screen.at(u, v)), s));
                        hi = std::max(hi, channel(rgb(vga().screen.at(u, v)), s));
                    }
                ASSERT_GE(channel(got, s), lo) << x << "," << y;
                ASSERT_LE(channel(got, s), hi) << x << "," << y;
            }
        }
    }
}

TEST_F(Present, ShrunkLinesAndTextStayVisible) {
    // One-pixel lines at every phase of the 640 -> 500 steps, on blue.
    bgi::setfillstyle(bgi::SOLID_FILL, 1);
    bgi::bar(0, 0, W - 1, H - 1);
    bgi::setcolor(15);
    for (int x = 100; x < 110; ++x) bgi::line(x * 5, 0, x * 5, H - 1);
    for (int y = 100; y < 110; ++y) bgi::line(0, y * 4, W - 1, y * 4);
    Output out(500, 375);
    Presenter p;
    p.present(vga(), true, out.target);
    // The rest of the test is about the averaging filter, so it stops here if another one was
    // used.
    ASSERT_TRUE(p.last_fit().averaged);
    const std::uint32_t blue = rgb(1);
    // Clearly off the background: more than a third of the way to white.
    auto visible = [&](std::uint32_t px) { return distance(px, blue) > 0xFF / 3; };
    for (int x = 100; x < 110; ++x)
        for (int y = 0; y < 375; ++y) {
            // Source column 500 starts at 500 * 500 / 640 = 390.6 and is 0.78 output pixels wide,
            // so its ink is split between columns 390 and 391. Either one may carry enough of it.
            const int c = x * 5 * 500 / W;
            ASSERT_TRUE(visible(out.at(c, y)) || visible(out.at(c + 1, y))) << x * 5 << " " << y;
        }
    for (int y = 100; y < 110; ++y)
        for (int x = 0; x < 500; ++x) {
            // The same for rows: source row 400 starts at 312.5 and reaches into row 313, so both
            // are tried.
            const int r = y * 4 * 375 / H;
            ASSERT_TRUE(visible(out.at(x, r)) || visible(out.at(x, r + 1))) << y * 4 << " " << x;
        }

    // The panel's lines of text: every pixel of ink shows, if only a little
    // where it stands alone and falls across four output pixels.
    bgi::bar(0, 0, W - 1, H - 1);
    bgi::setcolor(14);
    bgi::outtextxy(35, 450, "ESC to quit");
    bgi::outtextxy(39, 465, "H for help");
    p.present(vga(), true, out.target);
    for (int sx = 30; sx < 130; ++sx)
        for (int sy = 450; sy < 473; ++sy) {
            if (vga().screen.at(sx, sy) != 14) continue;
            // A source pixel is smaller than an output pixel, so it touches at most two columns
            // and two rows from here. The loops below look at those four.
            const int c = sx * 500 / W, r = sy * 375 / H;
            bool seen = false;
            for (int v = r; v <= r + 1; ++v)
                for (int u = c; u <= c + 1; ++u)
                    seen = seen || distance(out.at(u, v), blue) > 0xFF / 8;
            ASSERT_TRUE(seen) << sx << "," << sy;
        }
}

TEST_F(Present, BorderBandIsEightSourcePixelsScaled) {
    bgi::setfillstyle(bgi::SOLID_FILL, 2);
    bgi::bar(0, 0, W - 1, H - 1);
    vga().border = 4;
    // The border holds a display colour code and is converted directly, while the fill colour is a
    // number that goes through the palette first.
    const std::uint32_t border = platform::ega_to_rgb(4), green = rgb(2);
    struct Case {
        int w, h;
        Scaling scaling;
        // At 1400x1000 the picture is 1280 wide, which leaves (1400 - 1280) / 2 = 60 columns on
        // each side, and the band takes 8 * 2 = 16 of them. The rest is black.
        int left, band;  // the picture's first column, the band's width
    } cases[] = {
        {700, 480, Scaling::Integer, 30, 8},     // 1x: no room above and below
        {1400, 1000, Scaling::Integer, 60, 16},  // 2x
        {1920, 1080, Scaling::Sharp, 240, 18},   // 2.25x
    };
    for (const Case& c : cases) {
        Output out(c.w, c.h);
        Presenter(c.scaling).present(vga(), true, out.target);
        // The middle row is clear of the top and bottom edges, so the samples along it meet the
        // side bands alone.
        const int y = c.h / 2;
        EXPECT_EQ(out.at(c.left - c.band - 1, y), 0u) << c.w;
        EXPECT_EQ(out.at(c.left - c.band, y), border) << c.w;
        EXPECT_EQ(out.at(c.left - 1, y), border) << c.w;
        EXPECT_EQ(out.at(c.left, y), green) << c.w;
        const int right = c.w - c.left;  // one past the picture
        EXPECT_EQ(out.at(right - 1, y), green) << c.w;
        EXPECT_EQ(out.at(right, y), border) << c.w;
        EXPECT_EQ(out.at(right + c.band - 1, y), border) << c.w;
        EXPECT_EQ(out.at(right + c.band, y), 0u) << c.w;
    }
    // Above and below: the band where there is room, black beyond.
    Output out(1400, 1000);
    // The picture is 960 rows high, so 20 rows remain above it: black in 0 to 3, then the 16 rows
    // of the band in 4 to 19.
    Presenter(Scaling::Integer).present(vga(), true, out.target);
    EXPECT_EQ(out.at(700, 3), 0u);
    EXPECT_EQ(out.at(700, 4), border);
    EXPECT_EQ(out.at(700, 19), border);
    EXPECT_EQ(out.at(700, 20), green);
}

TEST_F(Present, BlackUnlessTheGraphicsScreenShows) {
    bgi::setfillstyle(bgi::SOLID_FILL, 9);
    bgi::bar(0, 0, W - 1, H - 1);
    vga().border = 3;
    Output out(800, 600);
    Presenter p;
    auto all_black = [&] {
        return std::all_of(out.px.begin(), out.px.end(), [](std::uint32_t v) { return v == 0; });
    };
    // A new presenter knows nothing of what the buffer holds, so its first frame has to write all
    // of it even when the result is black. The second call finds it black already and reports
    // nothing.
    EXPECT_EQ(p.present(vga(), false, out.target).size(), 1u);
    EXPECT_TRUE(all_black());
    EXPECT_TRUE(p.present(vga(), false, out.target).empty());
    EXPECT_FALSE(p.present(vga(), true, out.target).empty());
    EXPECT_FALSE(all_black());
    vga().display_on = false;
    p.present(vga(), true, out.target);
    EXPECT_TRUE(all_black());
    vga().display_on = true;
    vga().mode = platform::VideoMode::Text;
    p.present(vga(), true, out.target);
    EXPECT_TRUE(all_black());
    vga().mode = platform::VideoMode::Graphics;
    // No pixel of the screen has changed since it was hidden, yet the whole output must be
    // rewritten, because the black frame replaced it.
    const Damage d = p.present(vga(), true, out.target);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Rect{0, 0, 800, 600}));
    EXPECT_EQ(out.at(400, 300), rgb(9));
}

// Random figures through the library, each drawn four times, mirrored into
// opposite corners as the program draws, in random styles, viewports and
// clipping.
class Scribbler {
  public:
    // The image is taken from the screen right here, so graphics must already be on when a
    // Scribbler is made.
    explicit Scribbler(unsigned seed) : rng_(seed) { bgi::getimage(0, 0, 29, 19, image_); }

    void figure() {
        bgi::setcolor(r(16));
        bgi::setlinestyle(bgi::SOLID_LINE, 0, r(4) ? bgi::NORM_WIDTH : bgi::THICK_WIDTH);
        bgi::setfillstyle(r(12), r(16));
        // About one figure in five moves the viewport, which then stays for those that follow. Its
        // far corner lies between (540, 380) and (639, 479), so it remains on the screen.
        if (r(5) == 0) bgi::setviewport(r(100), r(100), 540 + r(100), 380 + r(100), r(2));
        if (r(8) == 0) {
            static const int fonts[] = {bgi::DEFAULT_FONT, bgi::SMALL_FONT, bgi::GOTHIC_FONT};
            bgi::settextstyle(fonts[r(3)], r(2) ? bgi::HORIZ_DIR : bgi::VERT_DIR, 1 + r(4));
        }
        const int kind = r(11);
        // The start ranges over x -60 to 239 and y -40 to 179, so some figures begin off the
        // screen and exercise the clipping. All sizes are drawn before the loop, so the four
        // copies share them.
        const int x = r(300) - 60, y = r(220) - 40, a = r(60), b = r(40), c = r(360), d = r(360);
        const int color = r(16), op = r(5);
        for (int m = 0; m < 4; ++m) {
            // Bit 0 of m mirrors left to right and bit 1 top to bottom: x = 20 becomes 639 - 20 =
            // 619. The signs below turn the figure's direction along with its place.
            const int mx = m & 1 ? W - 1 - x : x, my = m & 2 ? H - 1 - y : y;
            const int sx = m & 1 ? -1 : 1, sy = m & 2 ? -1 : 1;
            switch (kind) {
                case 0:
                    bgi::line(mx, my, mx + sx * a, my + sy * b);
                    break;
                case 1:
                    bgi::circle(mx, my, a);
                    break;
                case 2:
                    bgi::ellipse(mx, my, c, d, a, b);
                    break;
                case 3:
                    bgi::rectangle(mx, my, mx + sx * a, my + sy * b);
                    break;
                case 4: {
                    // The corners are listed so that two edges cross, which makes a bow tie and
                    // not a rectangle.
                    const int pts[] = {mx, my,          mx + sx * a, my,
                                       mx, my + sy * b, mx + sx * a, my + sy * b};
                    bgi::fillpoly(4, pts);
                    break;
                }
                case 5:
                    bgi::putpixel(mx, my, color);
                    break;
                case 6:
                    bgi::outtextxy(mx, my, "Belvo");
                    break;
                case 7:
                    bgi::putimage(mx, my, image_, op);
                    break;
                case 8:
                    bgi::bar(mx, my, mx + sx * a / 4, my + sy * b / 4);
                    break;
                case 9:
                    // Fills and clears can cover a large part of the screen, so they run for the
                    // unmirrored copy alone, and then only now and then.
                    if (m == 0 && r(4) == 0) bgi::floodfill(mx, my, color);
                    break;
                case 10:
                    if (m == 0 && r(8) == 0) bgi::clearviewport();
                    break;
            }
        }
    }
    // Gives 0 to n - 1, so n must be above zero.
    int r(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  private:
    std::mt19937 rng_;
    // Room for 30 by 20 pixels at a byte each, with 4 bytes more.
    std::uint8_t image_[4 + 30 * 20];
};

// The library's marks cover every pixel that changed.
TEST_F(Present, EveryChangedPixelIsMarked) {
    Scribbler scribble(7);
    std::uint64_t seen = 0;
    // The first look reports the whole screen. Its answer is thrown away so that each later one
    // covers a single figure.
    vga().changes.take(seen);
    auto before = vga().screen;
    for (int i = 0; i < 3000; ++i) {
        scribble.figure();
        const platform::ScreenChanges::Tiles t = vga().changes.take(seen);
        for (int y = 0; y < H; ++y) {
            // Unchanged rows are skipped in one comparison, which keeps 3000 rounds over the whole
            // screen affordable.
            if (std::memcmp(vga().screen.row(y), before.row(y), W) == 0) continue;
            for (int x = 0; x < W; ++x)
                if (vga().screen.at(x, y) != before.at(x, y)) {
                    // A tile is 16 by 16 pixels: one word per row of tiles, one bit per column, 40
                    // of them in use. A tile marked without need passes; an unmarked change fails.
                    ASSERT_TRUE(t[static_cast<std::size_t>(y / 16)] >> (x / 16) & 1)
                        << "figure " << i << " pixel " << x << "," << y;
                }
        }
        before = vga().screen;
    }
}

// After each frame the output equals a fresh whole conversion, for every
// kind of filter, with presenters looking at different rates, converting
// marked tiles or only the changed blocks; so does a copy that took only
// the rectangles each frame said it rewrote.
TEST_F(Present, PartialFramesEqualWholeOnes) {
    Scribbler scribble(1991);
    struct Watch {
        Output out;
        Scaling scaling;
        Rect source;
        int every;  // looks every this many frames
        bool exact = false;
        // Built from the scaling and source above, so those members have to stay in front of it.
        Presenter p{scaling, source};
        // Starts with the same filler as the output, so a rectangle missing from the very first
        // frame's list is noticed too.
        std::vector<std::uint32_t> sent = out.px;
    };
    const Rect crop{3, 3, 477, 476};
    std::vector<Watch> watches;
    watches.push_back({Output(1280, 960), Scaling::Integer, kWholeScreen, 1});
    watches.push_back({Output(800, 600), Scaling::Sharp, kWholeScreen, 1});
    watches.push_back({Output(900, 700), Scaling::Nearest, kWholeScreen, 2});
    watches.push_back({Output(500, 375), Scaling::Sharp, kWholeScreen, 1});
    watches.push_back({Output(1000, 960), Scaling::Sharp, crop, 3});
    watches.push_back({Output(1440, 1080), Scaling::Sharp, kWholeScreen, 1, true});
    watches.push_back({Output(1300, 1000), Scaling::Sharp, crop, 2, true});
    watches.push_back({Output(1280, 960), Scaling::Integer, kWholeScreen, 3, true});
    watches.push_back({Output(1000, 700), Scaling::Nearest, kWholeScreen, 1, true});
    for (Watch& w : watches) w.p.set_exact_changes(w.exact);
    for (int frame = 1; frame <= 60; ++frame) {
        // Now and then more than the queue of marks holds.
        // And now and then one colour changes, with the drawing or alone.
        const int figures = frame % 20 == 0 ? 100 : frame % 13 == 0 ? 0 : 1 + scribble.r(4);
        // Frames 20, 40 and 60 draw 100 figures, multiples of 13 draw none, and the others draw
        // one to four.
        for (int i = 0; i < figures; ++i) scribble.figure();
        if (frame % 25 == 0) vga().border = static_cast<std::uint8_t>(scribble.r(64));
        // On multiples of 13 nothing is drawn, so there the palette change is the sole reason to
        // rewrite pixels, and no mark on the screen points to it.
        if (frame % 7 == 0 || frame % 13 == 0)
            vga().palette[static_cast<std::size_t>(scribble.r(16))] =
                static_cast<std::uint8_t>(scribble.r(64));
        for (Watch& w : watches) {
            // A watch that skips frames has to catch up at its next look with all that was drawn
            // in between.
            if (frame % w.every) continue;
            const int ow = w.out.target.w;
            // Only the reported rectangles are copied, so sent goes stale wherever the list leaves
            // out a pixel that was rewritten.
            for (const Rect& r : w.p.present(vga(), true, w.out.target))
                for (int y = r.y; y < r.y + r.h; ++y)
                    std::copy_n(w.out.px.begin() + y * ow + r.x, r.w,
                                w.sent.begin() + y * ow + r.x);
            // A new presenter with the same settings converts everything from scratch and serves
            // as the reference.
            Output fresh(ow, w.out.target.h);
            Presenter(w.scaling, w.source).present(vga(), true, fresh.target);
            // This one tests the pixels the presenter wrote itself; the next tests the list of
            // rectangles it returned.
            ASSERT_EQ(w.out.px, fresh.px) << "frame " << frame << " " << ow;
            ASSERT_EQ(w.sent, fresh.px) << "frame " << frame << " " << ow;
        }
    }
}

TEST_F(Present, MirroredCornersMakeSmallRectangles) {
    Output out(1280, 960);
    Presenter p(Scaling::Integer);
    p.present(vga(), true, out.target);
    // The empty answer shows that nothing is outstanding, so the next list comes from the four
    // figures alone.
    EXPECT_TRUE(p.present(vga(), true, out.target).empty());
    bgi::setcolor(12);
    for (int m = 0; m < 4; ++m) {
        const int x = m & 1 ? W - 1 - 20 : 20, y = m & 2 ? H - 1 - 30 : 30;
        bgi::line(x, y, x + (m & 1 ? -25 : 25), y + (m & 2 ? -10 : 10));
        bgi::putpixel(x, y + (m & 2 ? -20 : 20), 9);
    }
    const Damage d = p.present(vga(), true, out.target);
    long long covered = 0;
    for (const Rect& r : d) covered += static_cast<long long>(r.w) * r.h;
    EXPECT_GE(d.size(), 4u);
    // The limit is a fiftieth of the output, 24576 pixels. One rectangle around all four corners
    // would be far larger.
    EXPECT_LT(covered, 1280LL * 960 / 50) << d.size() << " rectangles";
    // Each corner's rectangle stays in its corner.
    for (const Rect& r : d) {
        // At 2x the left figures end near column 92 and the right ones begin near 1188, so a
        // rectangle that joined two corners would break these bounds.
        EXPECT_TRUE(r.x + r.w <= 200 || r.x >= 1080) << r.x << "+" << r.w;
        EXPECT_TRUE(r.y + r.h <= 200 || r.y >= 760) << r.y << "+" << r.h;
    }
}

TEST(ScreenChanges, EachWatcherSeesWhatChangedSinceItsOwnLook) {
    platform::ScreenChanges ch;
    // Each watcher keeps its own place in the changes, and take moves that place forward. Zero
    // means it has not looked yet.
    std::uint64_t a = 0, b = 0;
    auto bit = [](const platform::ScreenChanges::Tiles& t, int tx, int ty) {
        return (t[static_cast<std::size_t>(ty)] >> tx & 1) != 0;
    };
    EXPECT_TRUE(bit(ch.take(a), 39, 29));  // the first look sees everything
    EXPECT_TRUE(bit(ch.take(b), 0, 0));
    // The argument is an offset into the framebuffer: row 5, column 100. 100 / 16 = 6 and 5 / 16 =
    // 0 give the tile.
    ch.mark_pixel(5 * W + 100);  // tile (6, 0)
    auto ta = ch.take(a);
    EXPECT_TRUE(bit(ta, 6, 0));
    EXPECT_EQ(std::count_if(ta.begin(), ta.end(), [](std::uint64_t v) { return v != 0; }), 1);
    // 479 / 16 = 29, so the line touches the last row of tiles and must leave row 28 unmarked.
    ch.mark_line(kWholeScreen, {0, 479}, {639, 479}, 1);  // the bottom row
    ta = ch.take(a);
    EXPECT_FALSE(bit(ta, 6, 0));
    EXPECT_TRUE(bit(ta, 0, 29) && bit(ta, 39, 29));
    EXPECT_FALSE(bit(ta, 0, 28));
    const auto tb = ch.take(b);  // b looks later: both marks
    EXPECT_TRUE(bit(tb, 6, 0) && bit(tb, 20, 29));
    // a has already taken both marks, and b's look in between does not bring them back.
    EXPECT_FALSE(bit(ch.take(a), 6, 0));
}

}  // namespace
