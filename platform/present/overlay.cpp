/*
 * Draws text straight into a Target's pixels, as an info box at the top left or as centred lines
 * on black. Both go through text(), which draws each set font pixel as a scale x scale square with
 * fill(). fill() cuts to the output, so text may be placed partly outside it.
 */
#include "platform/present/overlay.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bgi/fonts.hpp"

namespace platform::present {
namespace {

constexpr int kGlyph = 8;
constexpr int kPad = 6;
constexpr std::uint32_t kInk = 0xFFFF55;  // VGA yellow
constexpr std::uint32_t kBox = 0x101010;

std::uint32_t* row_of(const Target& out, int y) {
    // pitch counts bytes, so the row is found on a byte pointer before the cast to 32-bit pixels.
    return reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(out.pixels) +
                                            static_cast<std::ptrdiff_t>(y) * out.pitch);
}

void fill(const Target& out, const Rect& r, std::uint32_t pixel) {
    // A rectangle wholly past an edge (a glyph beyond the output's right,
    // a box in a window smaller than its margin) draws nothing.
    const Rect c = intersect(r, {0, 0, out.w, out.h});
    for (int y = c.y; y < c.y + c.h; ++y) std::fill_n(row_of(out, y) + c.x, c.w, pixel);
}

void text(const Target& out, int x, int y, const std::string& s, int scale, std::uint32_t pixel) {
    const int size = kGlyph * scale;
    if (y >= out.h || y + size <= 0) return;  // the line lies above or below the output
    for (const char ch : s) {
        if (x >= out.w) return;  // the rest of the line is cut off
        // A character left of the output is skipped but still takes its width, which centred lines
        // wider than the output need.
        if (x + size <= 0) {
            x += size;
            continue;
        }
        const std::uint8_t* glyph = fonts::bitmap8x8[static_cast<unsigned char>(ch)];
        for (int gy = 0; gy < kGlyph; ++gy)
            for (int gx = 0; gx < kGlyph; ++gx) {
                // The top bit is the leftmost pixel.
                if (!(glyph[gy] & (0x80 >> gx))) continue;
                fill(out, {x + gx * scale, y + gy * scale, scale, scale}, pixel);
            }
        x += size;
    }
}

int widest(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const std::string& l : lines) n = std::max(n, l.size());
    return static_cast<int>(n);
}

}  // namespace

int text_scale(int w, int h) {
    // The picture's width in the output, 4:3 in whichever side binds.
    const long long picture_w = std::min<long long>(w, static_cast<long long>(h) * 4 / 3);
    // 1920 x 1080 holds a picture 1440 wide: 1440 / 800 + 1 = 2.
    return static_cast<int>(std::max<long long>(1, picture_w / 800 + 1));
}

Rect draw_text_box(const Target& out, const std::vector<std::string>& lines, int scale) {
    if (lines.empty()) return {};
    const int line_h = (kGlyph + 2) * scale;
    // Two lines at scale 1 take 2 * 10 + 12 - 2 = 30 rows; the last term drops the gap under the
    // last line.
    Rect box{0, 0, widest(lines) * kGlyph * scale + 2 * kPad * scale,
             static_cast<int>(lines.size()) * line_h + 2 * kPad * scale - 2 * scale};
    fill(out, box, out.format.pixel(kBox));
    const std::uint32_t ink = out.format.pixel(kInk);
    for (std::size_t i = 0; i < lines.size(); ++i)
        text(out, kPad * scale, kPad * scale + static_cast<int>(i) * line_h, lines[i], scale, ink);
    // Cut only for the return value; the drawing was clipped by fill().
    box.w = std::min(box.w, out.w);
    box.h = std::min(box.h, out.h);
    return box;
}

void draw_message(const Target& out, const std::vector<std::string>& lines, int scale) {
    fill(out, {0, 0, out.w, out.h}, out.format.pixel(0));
    const int line_h = (kGlyph + 4) * scale;
    // Goes negative when the lines are taller than the output, which then shows the middle ones.
    const int top = (out.h - static_cast<int>(lines.size()) * line_h) / 2;
    const std::uint32_t ink = out.format.pixel(0xAAAAAA);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int w = static_cast<int>(lines[i].size()) * kGlyph * scale;
        text(out, (out.w - w) / 2, top + static_cast<int>(i) * line_h, lines[i], scale, ink);
    }
}

}  // namespace platform::present
