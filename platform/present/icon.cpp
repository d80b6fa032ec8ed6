#include "platform/present/icon.hpp"

#include <algorithm>
#include <cmath>

namespace platform::present {
namespace {

// Coordinates in sixteenths of the icon's side.
constexpr double kCorner = 3;
constexpr std::uint32_t kBlue = 0x0000AA, kYellow = 0xFFFF55, kCyan = 0x55FFFF, kMagenta = 0xFF55FF;

bool in_rounded_square(double x, double y) {
    if (x < 0 || y < 0 || x > 16 || y > 16) return false;
    const double cx = std::clamp(x, kCorner, 16 - kCorner);
    const double cy = std::clamp(y, kCorner, 16 - kCorner);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCorner * kCorner;
}

// Which side of the line a -> b the point lies on.
double side(double ax, double ay, double bx, double by, double x, double y) {
    return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
}

// The colour at a point of the rounded square, the top figure winning.
std::uint32_t colour_at(double x, double y) {
    // A ring at the top left.
    const double r2 = (x - 6) * (x - 6) + (y - 5.5) * (y - 5.5);
    if (r2 <= 4 * 4 && r2 >= 1.9 * 1.9) return kYellow;
    // A triangle at the bottom right, point up.
    const double s1 = side(11.5, 6.5, 15, 14, x, y), s2 = side(15, 14, 8, 14, x, y),
                 s3 = side(8, 14, 11.5, 6.5, x, y);
    if (s1 >= 0 && s2 >= 0 && s3 >= 0) return kCyan;
    // A square at the bottom left.
    if (x >= 2 && x <= 6.5 && y >= 10.5 && y <= 14.5) return kMagenta;
    return kBlue;
}

}  // namespace

std::vector<std::uint32_t> draw_icon(int size) {
    if (size < 1) return {};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size);
    // Each pixel is the average of n x n samples inside it.
    const int n = size >= 64 ? 4 : 8;
    const double unit = 16.0 / size;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    const double x = (px + (sx + 0.5) / n) * unit;
                    const double y = (py + (sy + 0.5) / n) * unit;
                    if (!in_rounded_square(x, y)) continue;
                    const std::uint32_t c = colour_at(x, y);
                    r += c >> 16 & 0xFF;
                    g += c >> 8 & 0xFF;
                    b += c & 0xFF;
                    ++covered;
                }
            if (!covered) continue;
            const auto channel = [covered](double sum) {
                return static_cast<std::uint32_t>(std::lround(sum / covered));
            };
            const auto alpha = static_cast<std::uint32_t>(std::lround(255.0 * covered / (n * n)));
            out[static_cast<std::size_t>(py) * size + px] =
                alpha << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
        }
    return out;
}

}  // namespace platform::present
