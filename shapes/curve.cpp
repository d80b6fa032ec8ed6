// A closed loop of dots from a sine in x and a cosine in y, a phase of pi/8
// apart, mirrored four ways about the centre of the endpoints' rectangle;
// every tenth point becomes four rays to the centre.
#include <cmath>

#include "shapes/curved.hpp"

namespace belvo {

using curved::f32;
using curved::pix;
using word::lo;
using word::w;

void curve1(int x1, int y1, int x2, int y2) {
    const int color = getcolor();
    const float inc = 0.01047197543084621429443359375f;  // pi/300
    const float end = 1.57079637050628662109375f;        // pi/2
    const double phase = 0.39269908169872414;            // pi/8
    // Halving in floating point keeps the half of an odd sum.
    const float cx = f32(w(x1 + x2) / 2.0), cy = f32(w(y1 + y2) / 2.0);
    const float rx = f32(static_cast<double>(cx) - lo(x1, x2));
    const float ry = f32(static_cast<double>(cy) - lo(y1, y2));
    const int16 ox = pix(cx), oy = pix(cy);
    // Starts one short, so the first point draws rays.
    int16 k = 9;
    for (float a = 0.0f; a <= end; a = f32(static_cast<double>(a) + inc)) {
        poll();
        const float sx = f32(std::sin(static_cast<double>(a) + phase) * rx);
        const float sy = f32(std::cos(static_cast<double>(a)) * ry);
        const int16 px = pix(cx, sx), mx = pix(cx, -sx);
        const int16 py = pix(cy, sy), my = pix(cy, -sy);
        k = w(k + 1);
        if (k == 10) {
            line(px, py, ox, oy);
            line(mx, py, ox, oy);
            line(mx, my, ox, oy);
            line(px, my, ox, oy);
            k = 0;
        } else {
            putpixel(px, py, color);
            putpixel(mx, py, color);
            putpixel(mx, my, color);
            putpixel(px, my, color);
        }
    }
}

}  // namespace belvo
