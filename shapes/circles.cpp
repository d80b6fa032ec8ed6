// Concentric rings about the midpoint of the endpoints.
#include "shapes/curved.hpp"

namespace belvo {

using curved::f32;
using word::mid;
using word::w;

void circles1(int x1, int y1, int x2, int y2) {
    const int16 cx = mid(x1, x2), cy = mid(y1, y2);
    for (int16 r = w(step % 5 + 1); r >= 0; r = w(r - 2)) {
        circle(cx, cy, r);
        poll();
    }
}

namespace {

// Rings from radius r down to 0, d apart, each radius truncated; both are
// single precision, so a whole radius may be skipped or repeated.
void rings(int16 cx, int16 cy, float r, float d) {
    while (r >= 0.0f) {
        circle(cx, cy, static_cast<int>(r));
        r = f32(static_cast<double>(r) - static_cast<double>(d));
        poll();
    }
}

}  // namespace

void circles2(int x1, int y1, int x2, int y2, float rfloat) {
    const int16 cx = mid(x1, x2), cy = mid(y1, y2);
    const float r = static_cast<float>(w(step % 4 + 6));
    const float d = f32(static_cast<double>(rfloat) + 1.0);
    rings(cx, cy, r, d);
}

void circles3(int x1, int y1, int x2, int y2, float rfloat) {
    const int16 cx = mid(x1, x2), cy = mid(y1, y2);
    const float r = static_cast<float>(w(step % 3 + 3));
    const float d = f32(static_cast<double>(rfloat) + 0.2);
    // Lines toward the centres of the other mirror images, read from the
    // symmetry in force now: a key may change it within a pass.
    const int16 mx = w(mwright - cx), my = w(mwbottom - cy);
    switch (symmetry) {
        case 0:
            line(cx, cy, xc, yc);
            break;
        case 2:
            line(cx, cy, mx, cy);
            line(cx, cy, xc, yc);
            break;
        case 4:
        case 8:
            line(cx, cy, cx, my);
            line(mx, cy, mx, my);
            line(cx, cy, mx, cy);
            line(cx, cy, xc, yc);
            break;
        default:
            break;
    }
    rings(cx, cy, r, d);
}

}  // namespace belvo
