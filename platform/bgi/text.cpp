// Text: the 8 x 8 bitmap font scaled by whole multiples, and the stroked
// fonts scaled by the classic size ratios.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/bgi/fonts.hpp"
#include "platform/bgi/raster.hpp"

namespace platform::raster {
namespace {

constexpr int kMult[10] = {3, 2, 3, 1, 4, 5, 2, 5, 3, 4};
constexpr int kDiv[10] = {5, 3, 4, 1, 3, 3, 1, 2, 1, 1};

// Pixels per font unit at size 4 (the font's own size), chosen so the
// program's layouts fit: the gothic title at size 6 in the 160-pixel side
// panel, at user size 6/1 in the title frame, and the small author line at
// size 5 on one screen line.
constexpr double kGothicBase = 1.0;
constexpr double kSmallBase = 0.4;

const fonts::StrokeFont* stroke_font(Font f) {
    switch (f) {
        case Font::Gothic:
            return &fonts::gothic;
        case Font::Small:
            return &fonts::small;
        default:
            return nullptr;
    }
}

struct Scale {
    double x, y;
};

Scale stroke_scale(const DrawState& st, double base) {
    if (st.char_size == 0) return {base * st.mult_x / st.div_x, base * st.mult_y / st.div_y};
    const int n = std::clamp(st.char_size, 1, 10) - 1;
    const double s = base * kMult[n] / kDiv[n];
    return {s, s};
}

double base_of(Font f) {
    return f == Font::Gothic ? kGothicBase : kSmallBase;
}

const fonts::StrokeGlyph* glyph_of(const fonts::StrokeFont& font, unsigned char c) {
    const int i = static_cast<int>(c) - font.first_char;
    if (i < 0 || i >= font.glyph_count) return nullptr;
    return &font.glyphs[i];
}

double stroke_advance(const fonts::StrokeFont& font, const char* text, double sx) {
    double w = 0;
    for (const char* p = text; *p; ++p) {
        const fonts::StrokeGlyph* g = glyph_of(font, static_cast<unsigned char>(*p));
        if (!g) g = glyph_of(font, ' ');
        if (g) w += (g->right - g->left) * sx;
    }
    return w;
}

int bitmap_size(const DrawState& st) {
    // The bitmap font has no user ratios; size 0 draws at size 1.
    return std::clamp(st.char_size, 1, 10);
}

bool has_stroke(const DrawState& st) {
    return stroke_font(st.font) != nullptr;
}

// How far a font's points reach past their glyph's bearings, in font units.
struct Overhang {
    int left = 0, right = 0;
};

Overhang overhang_of(const fonts::StrokeFont& f) {
    Overhang o;
    for (int i = 0; i < f.glyph_count; ++i) {
        const fonts::StrokeGlyph& g = f.glyphs[i];
        for (int k = 0; k < g.count; ++k) {
            const int x = f.points[g.first + k].x;
            o.left = std::max(o.left, g.left - x);
            o.right = std::max(o.right, x - g.right);
        }
    }
    return o;
}

const Overhang& overhang(Font font) {
    static const Overhang gothic = overhang_of(fonts::gothic);
    static const Overhang small = overhang_of(fonts::small);
    return font == Font::Gothic ? gothic : small;
}

}  // namespace

int text_width(const DrawState& st, const char* text) {
    if (!text) return 0;
    if (!has_stroke(st)) return static_cast<int>(std::strlen(text)) * 8 * bitmap_size(st);
    const fonts::StrokeFont& f = *stroke_font(st.font);
    return static_cast<int>(
        std::lround(stroke_advance(f, text, stroke_scale(st, base_of(st.font)).x)));
}

int text_height(const DrawState& st, const char* text) {
    (void)text;
    if (!has_stroke(st)) return 8 * bitmap_size(st);
    const fonts::StrokeFont& f = *stroke_font(st.font);
    return static_cast<int>(
        std::lround((f.baseline - f.top) * stroke_scale(st, base_of(st.font)).y));
}

std::uint32_t draw_text(Framebuffer& fb, const DrawState& st, int x, int y, const char* text) {
    if (!text || !*text) return 0;
    const Rect c = st.clip_rect();
    if (c.empty()) return 0;
    // The clip's corners, kept apart from the pixels the loops write.
    const int left = c.left(), top = c.top(), right = c.right(), bottom = c.bottom();
    const bool vertical = st.direction == Direction::Vertical;
    const long long ox = static_cast<long long>(x) + st.viewport.left();
    const long long oy = static_cast<long long>(y) + st.viewport.top();
    std::uint32_t count = 0;

    if (!has_stroke(st)) {
        const int n = bitmap_size(st);
        const long long len = static_cast<long long>(std::strlen(text));
        const long long width = len * 8 * n;
        const std::uint8_t color = st.color;
        // An n x n block for one glyph pixel, clipped.
        auto block = [&](long long bx, long long by) {
            const long long x0 = std::max<long long>(bx, left);
            const long long x1 = std::min<long long>(bx + n - 1, right);
            const long long y0 = std::max<long long>(by, top);
            const long long y1 = std::min<long long>(by + n - 1, bottom);
            for (long long yy = y0; yy <= y1; ++yy) {
                std::uint8_t* row = fb.row(static_cast<int>(yy));
                for (long long xx = x0; xx <= x1; ++xx) row[xx] = color;
            }
            if (x0 <= x1 && y0 <= y1)
                count += static_cast<std::uint32_t>((x1 - x0 + 1) * (y1 - y0 + 1));
        };
        for (long long i = 0; i < len; ++i) {
            const std::uint8_t* rows = fonts::bitmap8x8[static_cast<unsigned char>(text[i])];
            if (vertical) {
                // A quarter turn counter-clockwise, reading upward from the
                // bottom of a column `width` pixels tall: glyph pixel (b, r)
                // lands r to the right and b up from the cell's bottom left.
                const long long cx = ox, cy = oy + width - 1 - i * 8 * n;
                for (int r = 0; r < 8; ++r)
                    for (int b = 0; b < 8; ++b)
                        if (rows[r] & (0x80u >> b)) block(cx + r * n, cy - b * n - (n - 1));
                continue;
            }
            const long long cx = ox + i * 8 * n, cy = oy;
            if (cx > right) break;
            if (cx + 8 * n - 1 < left || cy > bottom || cy + 8 * n - 1 < top) continue;
            if (n == 1 && cx >= left && cx + 7 <= right && cy >= top && cy + 7 <= bottom) {
                // The common case: a whole character at size 1.
                std::uint8_t* p = fb.pixels.data() + cy * Framebuffer::width + cx;
                for (int r = 0; r < 8; ++r, p += Framebuffer::width) {
                    const unsigned bits = rows[r];
                    for (int b = 0; b < 8; ++b) {
                        if (!(bits & (0x80u >> b))) continue;
                        p[b] = color;
                        ++count;
                    }
                }
                continue;
            }
            for (int r = 0; r < 8; ++r)
                for (int b = 0; b < 8; ++b)
                    if (rows[r] & (0x80u >> b)) block(cx + b * n, cy + r * n);
        }
        return count;
    }

    const fonts::StrokeFont& f = *stroke_font(st.font);
    const Scale s = stroke_scale(st, base_of(st.font));
    const double width = stroke_advance(f, text, s.x);
    // Strokes are solid lines in the current colour, always copied, one
    // pixel wide.
    double pen = 0;
    auto to_screen = [&](double dx, double dy, int& px, int& py) {
        if (!vertical) {
            px = static_cast<int>(std::clamp<long long>(ox + std::lround(dx), -(1 << 20), 1 << 20));
            py = static_cast<int>(std::clamp<long long>(oy + std::lround(dy), -(1 << 20), 1 << 20));
        } else {
            px = static_cast<int>(std::clamp<long long>(ox + std::lround(dy), -(1 << 20), 1 << 20));
            py = static_cast<int>(
                std::clamp<long long>(oy + std::lround(width - dx), -(1 << 20), 1 << 20));
        }
    };
    for (const char* p = text; *p; ++p) {
        const fonts::StrokeGlyph* g = glyph_of(f, static_cast<unsigned char>(*p));
        if (!g) g = glyph_of(f, ' ');
        if (!g) continue;
        int lx = 0, ly = 0;
        for (int k = 0; k < g->count; ++k) {
            const fonts::StrokePoint& pt = f.points[g->first + k];
            int px, py;
            to_screen(pen + (pt.x - g->left) * s.x, (pt.y - f.top) * s.y, px, py);
            if (pt.pen) count += screen_line(fb, c, lx, ly, px, py, st.color);
            lx = px, ly = py;
        }
        pen += (g->right - g->left) * s.x;
    }
    return count;
}

Rect text_extent(const DrawState& st, int x, int y, const char* text) {
    if (!text || !*text) return {};
    const bool vertical = st.direction == Direction::Vertical;
    const long long ox = static_cast<long long>(x) + st.viewport.left();
    const long long oy = static_cast<long long>(y) + st.viewport.top();
    const auto far = [](double v) {
        return static_cast<int>(std::clamp(v, -double(1 << 21), double(1 << 21)));
    };
    // Along the text and across it, relative to its top left.
    double a0, a1, c0, c1;
    if (!has_stroke(st)) {
        const double n = bitmap_size(st);
        a0 = 0, a1 = static_cast<double>(std::strlen(text)) * 8 * n - 1;
        c0 = 0, c1 = 8 * n - 1;
    } else {
        // Every point within its glyph's bearings and the font's rows, give
        // or take the overhang and a pixel of rounding.
        const fonts::StrokeFont& f = *stroke_font(st.font);
        const Scale s = stroke_scale(st, base_of(st.font));
        const Overhang& o = overhang(st.font);
        a0 = -o.left * s.x - 1, a1 = stroke_advance(f, text, s.x) + o.right * s.x + 1;
        c0 = -1, c1 = (f.bottom - f.top) * s.y + 1;
        if (vertical) {
            // Points run upward from the bottom: y = oy + width - along.
            const double width = stroke_advance(f, text, s.x);
            return Rect::corners(far(ox + c0), far(oy + width - a1), far(ox + c1),
                                 far(oy + width - a0));
        }
    }
    if (vertical) return Rect::corners(far(ox + c0), far(oy + a0), far(ox + c1), far(oy + a1));
    return Rect::corners(far(ox + a0), far(oy + c0), far(ox + a1), far(oy + c1));
}

}  // namespace platform::raster
