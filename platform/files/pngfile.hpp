// PNG output through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"

namespace platform {

// Writes width x height pixels of 0xRRGGBB (row-major) as an 8-bit RGB PNG.
// Returns an empty string on success, else a one-line reason.
std::string write_png(const std::string& path, int width, int height,
                      const std::vector<std::uint32_t>& rgb);

// The screen as the display shows it: colour numbers through the palette.
std::string write_screen_png(const std::string& path, const Vga& vga);

}  // namespace platform
