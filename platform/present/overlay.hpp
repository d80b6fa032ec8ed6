// Text a host shows over the picture, never in it: the info overlay (a
// dark box at the top left) and a message on an otherwise black output,
// in the VGA's own 8 x 8 font.
#pragma once

#include <string>
#include <vector>

#include "platform/present/presenter.hpp"

namespace platform::present {

// The font's scale for an output: one step more for every 800 pixels of
// the picture's width in it (1 below 800, 2 at 1280 x 960, 4 at 3840 x 2160).
int text_scale(int w, int h);

// Draws the lines in a dark box at the top left; returns the box (cut to
// the output).
Rect draw_text_box(const Target& out, const std::vector<std::string>& lines, int scale);

// Black all over, the lines centred.
void draw_message(const Target& out, const std::vector<std::string>& lines, int scale);

}  // namespace platform::present
