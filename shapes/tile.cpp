// Wallpaper: the middle cell of an n x n grid over the rectangle, stamped
// onto every cell with one of putimage's operations.
#include "shapes/word.hpp"

namespace belvo {

using word::w;

void tile(int left, int top, int right, int bottom, int n, int op) {
    const int16 cells = w(n);
    // No grid to divide into: nothing to stamp, the pass still ends.
    if (cells <= 0) {
        restart = 1;
        return;
    }
    const int16 spanx = w(right - left), spany = w(bottom - top);
    const int16 tw = w(spanx / cells);
    const int16 th = w(spany / cells);
    const int16 mx = w(w(spanx - tw * cells) / 2);
    const int16 my = w(w(spany - th * cells) / 2);
    const int16 middle = w(cells / 2);
    const int16 sx = w(middle * tw + mx);
    const int16 sy = w(middle * th + my);
    const int16 ex = w(sx + tw), ey = w(sy + th);

    heapblock cell{malloc(imagesize(sx, sy, ex, ey))};
    if (void* image = cell.block) {
        // Captured once, so later stamps never copy earlier ones.
        getimage(sx, sy, ex, ey, image);
        for (int16 row = 0; row < cells; ++row) {
            for (int16 col = 0; col < cells; ++col) {
                putimage(w(left + mx + col * tw - 1), w(top + my + row * th - 1), image, op);
            }
        }
        free(image);
        cell.block = nullptr;
    }
    restart = 1;
}

}  // namespace belvo
