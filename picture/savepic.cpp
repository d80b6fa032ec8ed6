// Key F: the main window as a run-length coded picture file.
//
// Layout: the four bounds as 16-bit little-endian words, the palette size
// byte and the palette codes, then (colour, count) pairs with counts of
// 1..255; a longer run is stored as several pairs.
#include "control/belvo.hpp"

namespace belvo {

namespace {

// Collects the first failure so the writer can stop at once.
struct Writer {
    FILE* stream;
    bool failed = false;

    void byte(int value) {
        if (!failed && putc(value & 0xFF, stream) == EOF) failed = true;
    }
    void word(int value) {
        byte(value);
        byte(value >> 8);
    }
};

}  // namespace

int savepic(int minx, int miny, int maxx, int maxy, const char* filename) {
    const int16 left = static_cast<int16>(minx);
    const int16 top = static_cast<int16>(miny);
    const int16 right = static_cast<int16>(maxx);
    const int16 bottom = static_cast<int16>(maxy);

    FILE* stream = fopen(filename, "wb");
    if (stream == nullptr) return 1;
    Writer out{stream};

    out.word(left);
    out.word(top);
    out.word(right);
    out.word(bottom);

    palettetype pal;
    getpalette(&pal);
    out.byte(pal.size);
    for (int i = 0; i < pal.size && i <= MAXCOLORS; ++i) out.byte(pal.colors[i]);

    int oldcolor = 0;
    int count = 0;
    for (int y = top; y <= bottom && !out.failed; ++y) {
        for (int x = left; x <= right; ++x) {
            const int color = static_cast<int>(getpixel(x, y));
            if (count == 0) {
                oldcolor = color;
                count = 1;
            } else if (color == oldcolor && count < 255) {
                ++count;
            } else {
                out.byte(oldcolor);
                out.byte(count);
                oldcolor = color;
                count = 1;
            }
        }
    }
    if (count != 0) {
        out.byte(oldcolor);
        out.byte(count);
    }

    // A failed close keeps the previous file; so does any failed write.
    const bool closed = fclose(stream) == 0;
    return out.failed || !closed ? 1 : 0;
}

}  // namespace belvo
