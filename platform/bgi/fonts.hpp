// The fonts built into the library, generated at build time by
// tools/fontgen.cpp from Debian's console and Hershey font packages.
#pragma once

#include <cstdint>

namespace platform::fonts {

// 8 x 8 bitmap glyphs for character codes 0..255, one byte a row, the most
// significant bit the leftmost pixel.
extern const std::uint8_t bitmap8x8[256][8];

// A stroked glyph: its points[first .. first + count) and its left and right
// bearing; the advance is right - left.
struct StrokeGlyph {
    std::int8_t left, right;
    std::uint16_t first, count;
};

// A point of a stroke, in font units (y downward). A point with pen == 0
// starts a new stroke; pen == 1 draws to it from the previous point.
struct StrokePoint {
    std::int8_t x, y;
    std::uint8_t pen;
};

struct StrokeFont {
    int first_char;   // code of glyphs[0]
    int glyph_count;  // consecutive codes
    const StrokeGlyph* glyphs;
    const StrokePoint* points;
    int top;       // smallest y of any glyph
    int baseline;  // y of the baseline
    int bottom;    // largest y of any glyph
};

extern const StrokeFont gothic;
extern const StrokeFont small;

}  // namespace platform::fonts
