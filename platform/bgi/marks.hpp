// Where the raster primitives may write, marked in the screen's changes.
// Each takes the primitive's own arguments and drawing state, and marks at
// least every pixel the primitive can write, cut to where drawing may land:
// lines, curves and polygons by 16-row bands, so a long diagonal or a
// large circle marks a strip of tiles rather than its bounding box.
#pragma once

#include <cstdint>

#include "platform/bgi/raster.hpp"
#include "platform/bgi/vga.hpp"

namespace platform::marks {

void line(ScreenChanges& ch, const raster::DrawState& st, int x1, int y1, int x2, int y2);
void rectangle(ScreenChanges& ch, const raster::DrawState& st, int l, int t, int r, int b);
void circle(ScreenChanges& ch, const raster::DrawState& st, int x, int y, int r);
// Ellipses and their arcs (an arc marks its whole ellipse).
void ellipse(ScreenChanges& ch, const raster::DrawState& st, int x, int y, int xr, int yr);
// fillpoly: the inside and the outline.
void polygon(ScreenChanges& ch, const raster::DrawState& st, int n, const int* points);
void bar(ScreenChanges& ch, const raster::DrawState& st, int l, int t, int r, int b);
void clear_viewport(ScreenChanges& ch, const raster::DrawState& st);
void image(ScreenChanges& ch, const raster::DrawState& st, int x, int y, const std::uint8_t* img);
void text(ScreenChanges& ch, const raster::DrawState& st, int x, int y, const char* text);

// A flood fill that wrote `filled` pixels around the seed (x, y).
void flood_fill(ScreenChanges& ch, const raster::DrawState& st, int x, int y, std::uint32_t filled);

}  // namespace platform::marks
