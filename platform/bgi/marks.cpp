/*
 * Works out which part of the screen a drawing call may have changed and records it in a
 * ScreenChanges, without drawing anything. Coordinates relative to the viewport are shifted by its
 * corner in 64 bits, then held to the clip. Upright boxes are cut here by box(), while lines,
 * ellipses and polygons go to ScreenChanges along with the clip. No state is kept between calls.
 */
#include "platform/bgi/marks.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace platform::marks {
namespace {

using Point = ScreenChanges::Point;

// The raster's bound on coordinates (kFar).
long long bound(long long v) {
    return std::clamp<long long>(v, -kFar, kFar);
}

Rect clip_of(const raster::DrawState& st) {
    return st.clip_rect();
}

void box(ScreenChanges& ch, const Rect& c, long long l, long long t, long long r, long long b) {
    l = std::max<long long>(l, c.left()), t = std::max<long long>(t, c.top());
    r = std::min<long long>(r, c.right()), b = std::min<long long>(b, c.bottom());
    // An empty clip has right() < left(), so nothing is marked. Otherwise both corners now lie
    // within the clip's int corners, so the casts lose nothing even for the unbounded sums of
    // image() and flood_fill().
    if (l <= r && t <= b)
        ch.mark(Rect::corners(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                              static_cast<int>(b)));
}

// Half a pixel of rounding across the line, and the neighbours of a thick one.
int slack_of(const raster::DrawState& st) {
    return st.thickness > 1 ? 2 : 1;
}

}  // namespace

void line(ScreenChanges& ch, const raster::DrawState& st, int x1, int y1, int x2, int y2) {
    // The offsets are long long so that x1 + ox cannot overflow an int before bound() sees it.
    const long long ox = st.viewport.left(), oy = st.viewport.top();
    ch.mark_line(clip_of(st), {bound(x1 + ox), bound(y1 + oy)}, {bound(x2 + ox), bound(y2 + oy)},
                 slack_of(st));
}

void rectangle(ScreenChanges& ch, const raster::DrawState& st, int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const long long ox = st.viewport.left(), oy = st.viewport.top();
    const int w = st.thickness > 1 ? 1 : 0;
    const long long L = bound(l + ox - w), T = bound(t + oy - w);
    const long long R = bound(r + ox + w), B = bound(b + oy + w);
    const Rect c = clip_of(st);
    // Only the four edges are marked, not the inside. A thick line gives w = 1 and bands three
    // pixels wide: a top edge at 10 marks rows 9 to 11.
    box(ch, c, L, T, R, T + 2 * w);
    box(ch, c, L, B - 2 * w, R, B);
    box(ch, c, L, T, L + 2 * w, B);
    box(ch, c, R - 2 * w, T, R, B);
}

void circle(ScreenChanges& ch, const raster::DrawState& st, int x, int y, int r) {
    // Widened before abs, since the negation of INT_MIN does not fit an int.
    const long long rr = std::min<long long>(std::abs(static_cast<long long>(r)), kFar);
    ch.mark_ellipse(clip_of(st),
                    {bound(x + 0LL + st.viewport.left()), bound(y + 0LL + st.viewport.top())},
                    {rr, rr});
}

void ellipse(ScreenChanges& ch, const raster::DrawState& st, int x, int y, int xr, int yr) {
    ch.mark_ellipse(clip_of(st),
                    {bound(x + 0LL + st.viewport.left()), bound(y + 0LL + st.viewport.top())},
                    {std::min<long long>(std::abs(static_cast<long long>(xr)), kMaxRadius),
                     std::min<long long>(std::abs(static_cast<long long>(yr)), kMaxRadius)});
}

void polygon(ScreenChanges& ch, const raster::DrawState& st, int n, const int* points) {
    if (n < 1 || !points) return;
    // Up to 8 points need no allocation; heap must outlive p, which may point into it.
    Point local[8];
    std::vector<Point> heap;
    Point* p = local;
    if (n > 8) {
        heap.resize(static_cast<std::size_t>(n));
        p = heap.data();
    }
    for (int i = 0; i < n; ++i)
        p[i] = {bound(points[2 * i] + 0LL + st.viewport.left()),
                bound(points[2 * i + 1] + 0LL + st.viewport.top())};
    ch.mark_polygon(clip_of(st), p, n, slack_of(st));
}

void bar(ScreenChanges& ch, const raster::DrawState& st, int l, int t, int r, int b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const long long ox = st.viewport.left(), oy = st.viewport.top();
    box(ch, clip_of(st), bound(l + ox), bound(t + oy), bound(r + ox), bound(b + oy));
}

void clear_viewport(ScreenChanges& ch, const raster::DrawState& st) {
    // The whole viewport is marked, whatever the clip.
    ch.mark(st.viewport);
}

void image(ScreenChanges& ch, const raster::DrawState& st, int x, int y, const std::uint8_t* img) {
    if (!img) return;
    // The image starts with its width and height, low byte first: 0x40, 0x01 is 320. A zero size
    // puts the far corner before the near one, and box() marks nothing.
    const int w = img[0] | (img[1] << 8), h = img[2] | (img[3] << 8);
    const long long x0 = static_cast<long long>(x) + st.viewport.left();
    const long long y0 = static_cast<long long>(y) + st.viewport.top();
    box(ch, clip_of(st), x0, y0, x0 + w - 1, y0 + h - 1);
}

void text(ScreenChanges& ch, const raster::DrawState& st, int x, int y, const char* text) {
    // No viewport offset is added here: the extent is used as screen coordinates.
    const Rect r = raster::text_extent(st, x, y, text);
    box(ch, clip_of(st), r.left(), r.top(), r.right(), r.bottom());
}

void flood_fill(ScreenChanges& ch, const raster::DrawState& st, int x, int y,
                std::uint32_t filled) {
    // Besides marking nothing, this keeps the unsigned filled - 1 from wrapping to 4294967295.
    if (filled == 0) return;
    // The area is 4-connected and holds the seed: none of it lies farther
    // than filled - 1 steps away.
    const long long sx = static_cast<long long>(x) + st.viewport.left();
    const long long sy = static_cast<long long>(y) + st.viewport.top();
    const long long d = filled - 1;
    // With 5 pixels filled from screen point (100, 50), d is 4 and the box spans 96 to 104 by 46
    // to 54.
    box(ch, clip_of(st), sx - d, sy - d, sx + d, sy + d);
}

}  // namespace platform::marks
