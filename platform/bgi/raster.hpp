// Framebuffer-level drawing: the primitives of the graphics library on a
// drawing state kept apart from the pixels. Coordinates are relative to the
// state's viewport; every primitive clips once, up front, and returns how
// many pixels it touched so the caller can charge the work.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bgi/geometry.hpp"
#include "platform/bgi/vga.hpp"

namespace platform::raster {

enum class WriteMode : std::uint8_t { Copy, Xor, Or, And, Not };

enum class FillPattern : std::uint8_t {
    Empty,
    Solid,
    Line,
    LtSlash,
    Slash,
    BkSlash,
    LtBkSlash,
    Hatch,
    XHatch,
    Interleave,
    WideDot,
    CloseDot,
    User,
};

enum class Font : std::uint8_t { Default, Triplex, Small, SansSerif, Gothic };
enum class Direction : std::uint8_t { Horizontal, Vertical };

// Rows of a fill pattern, y mod 8; the most significant bit is the leftmost
// pixel of each group of eight screen columns.
using PatternRows = std::array<std::uint8_t, 8>;
const PatternRows& pattern_rows(FillPattern pattern);
// pattern_rows(FillPattern::Solid), for the state's start.
inline constexpr PatternRows kSolidRows{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct DrawState {
    Rect viewport = kWholeScreen;  // screen coordinates
    bool clip = true;
    std::uint8_t color = 15;
    WriteMode write_mode = WriteMode::Copy;

    FillPattern fill = FillPattern::Solid;
    std::uint8_t fill_color = 15;
    PatternRows fill_rows = kSolidRows;

    int line_style = 0;
    std::uint16_t line_pattern = 0xFFFF;  // bit 15 is the first pixel
    int thickness = 1;

    Font font = Font::Default;
    Direction direction = Direction::Horizontal;
    int char_size = 1;  // 0: the user ratios below
    int mult_x = 1, div_x = 1, mult_y = 1, div_y = 1;

    // Where drawing may land, in screen coordinates.
    Rect clip_rect() const {
        if (!clip) return kWholeScreen;
        const int right = kWholeScreen.right(), bottom = kWholeScreen.bottom();
        return Rect::corners(viewport.left() > 0 ? viewport.left() : 0,
                             viewport.top() > 0 ? viewport.top() : 0,
                             viewport.right() < right ? viewport.right() : right,
                             viewport.bottom() < bottom ? viewport.bottom() : bottom);
    }
};

// What the primitives share. A coordinate bounded to kFar around the screen.
inline int bound(long long v) {
    return static_cast<int>(v < -kFar ? -kFar : v > kFar ? kFar : v);
}

// Where the box of a centre and its radii lies against the clip.
enum class Reach { Outside, Partly, Inside };
inline Reach reach(const Rect& c, int cx, int cy, int xr, int yr) {
    if (c.empty() || cx + xr < c.left() || cx - xr > c.right() || cy + yr < c.top() ||
        cy - yr > c.bottom())
        return Reach::Outside;
    if (cx - xr >= c.left() && cx + xr <= c.right() && cy - yr >= c.top() && cy + yr <= c.bottom())
        return Reach::Inside;
    return Reach::Partly;
}

// Writes the points of an outline one by one, testing the clip when the
// outline reaches past it (check), and counts them.
struct Plotter {
    Framebuffer& fb;
    Rect c;
    bool check;
    std::uint8_t color;
    std::uint32_t count = 0;
    void operator()(int x, int y) {
        if (check && (x < c.left() || x > c.right() || y < c.top() || y > c.bottom())) return;
        fb.pixels[static_cast<std::size_t>(y * Framebuffer::width + x)] = color;
        ++count;
    }
};

// Each returns the number of pixels written (or read, where it says so).
inline std::uint32_t put_pixel(Framebuffer& fb, const DrawState& st, int x, int y,
                               std::uint8_t color) {
    const Rect c = st.clip_rect();
    const long long sx = static_cast<long long>(x) + st.viewport.left();
    const long long sy = static_cast<long long>(y) + st.viewport.top();
    if (sx < c.left() || sx > c.right() || sy < c.top() || sy > c.bottom()) return 0;
    fb.pixels[static_cast<std::size_t>(sy * Framebuffer::width + sx)] = color & 15;
    return 1;
}
// Off-screen pixels read 0; the viewport does not limit reading.
inline std::uint8_t get_pixel(const Framebuffer& fb, const DrawState& st, int x, int y) {
    const long long sx = static_cast<long long>(x) + st.viewport.left();
    const long long sy = static_cast<long long>(y) + st.viewport.top();
    if (sx < 0 || sx >= Framebuffer::width || sy < 0 || sy >= Framebuffer::height) return 0;
    return fb.pixels[static_cast<std::size_t>(sy * Framebuffer::width + sx)];
}

// Current colour, write mode, line style and thickness.
std::uint32_t draw_line(Framebuffer& fb, const DrawState& st, int x1, int y1, int x2, int y2);
// A solid copied line in screen coordinates, clipped to `clip`.
std::uint32_t screen_line(Framebuffer& fb, const Rect& clip, int x1, int y1, int x2, int y2,
                          std::uint8_t color);
std::uint32_t draw_rectangle(Framebuffer& fb, const DrawState& st, int l, int t, int r, int b);

// Always copies, in the current colour. Angles in degrees counter-clockwise
// from +x; an end below the start has 360 added.
std::uint32_t draw_ellipse(Framebuffer& fb, const DrawState& st, int x, int y, int start, int end,
                           int xr, int yr);
std::uint32_t draw_circle(Framebuffer& fb, const DrawState& st, int x, int y, int r);

// The fill pattern in the fill colour over a rectangle (corners in any order).
std::uint32_t fill_rect(Framebuffer& fb, const DrawState& st, int l, int t, int r, int b);
// Colour 0 over the viewport (whether or not clipping is on).
std::uint32_t clear_viewport(Framebuffer& fb, const DrawState& st);
// The polygon's inside (even-odd, pixel centres), without its outline.
std::uint32_t fill_polygon(Framebuffer& fb, const DrawState& st, int n, const int* points);
// Fills the 4-connected area around (x, y) bounded by `border` (and the clip
// rectangle). `reads` receives the number of pixels examined.
std::uint32_t flood_fill(Framebuffer& fb, const DrawState& st, int x, int y, std::uint8_t border,
                         std::uint32_t& reads);

// Images: a 4-byte header (width, height as little-endian 16-bit values)
// followed by one byte per pixel, row by row.
inline constexpr std::uint32_t kImageHeader = 4;
std::uint32_t image_size(int l, int t, int r, int b);
std::uint32_t get_image(const Framebuffer& fb, const DrawState& st, int l, int t, int r, int b,
                        std::uint8_t* out);
std::uint32_t put_image(Framebuffer& fb, const DrawState& st, int x, int y, const std::uint8_t* img,
                        WriteMode op);

// Text in the current font, direction, size and colour; (x, y) is the top
// left of the text.
std::uint32_t draw_text(Framebuffer& fb, const DrawState& st, int x, int y, const char* text);
int text_width(const DrawState& st, const char* text);
int text_height(const DrawState& st, const char* text);
// The screen rectangle draw_text may write, before clipping.
Rect text_extent(const DrawState& st, int x, int y, const char* text);

}  // namespace platform::raster
