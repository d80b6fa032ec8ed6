// Rings of dots about the midpoint of the endpoints, each ring turned
// against the one before, so the dots line up into spokes or spiral arms.
#include <cmath>

#include "shapes/curved.hpp"

namespace belvo {

using curved::f32;
using curved::pix;
using word::mid;
using word::w;

void stars1(int x1, int y1, int x2, int y2, float rfloat) {
    const int16 cx = mid(x1, x2), cy = mid(y1, y2);
    const int color = getcolor();
    // The rings' positions depend on every rounding of these values, so all
    // of them are kept in single precision.
    const float inc = 0.52359879016876220703125f;  // pi/6
    const double turn = static_cast<double>(inc) / static_cast<double>(rfloat);
    float start = 0.0f;
    float end = 3.1415927410125732421875f;  // pi
    float r = static_cast<float>(w(5 * step));
    while (r >= 0.0f) {
        for (float a = start; a <= end; a = f32(static_cast<double>(a) + inc)) {
            poll();
            const float s = f32(std::sin(static_cast<double>(a)) * r);
            const float c = f32(std::cos(static_cast<double>(a)) * r);
            putpixel(pix(cx, s), pix(cy, c), color);
            putpixel(pix(cx, -s), pix(cy, c), color);
            putpixel(pix(cx, -s), pix(cy, -c), color);
            putpixel(pix(cx, s), pix(cy, -c), color);
        }
        start = f32(static_cast<double>(start) + turn);
        end = f32(static_cast<double>(end) + turn);
        r = f32(static_cast<double>(r) - 0.5);
    }
}

}  // namespace belvo
