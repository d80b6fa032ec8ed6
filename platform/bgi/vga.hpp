// The software VGA: what the display hardware holds. The graphics library
// writes colour numbers into the framebuffer and codes into the palette;
// backends read it all when they present a frame.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bgi/geometry.hpp"
#include "platform/bgi/screen_changes.hpp"

namespace platform {

// A plain byte-per-pixel buffer of colour numbers 0..15, row-major.
struct Framebuffer {
    static constexpr int width = 640;
    static constexpr int height = 480;
    std::array<std::uint8_t, width * height> pixels{};

    std::uint8_t* row(int y) { return pixels.data() + y * width; }
    const std::uint8_t* row(int y) const { return pixels.data() + y * width; }
    std::uint8_t at(int x, int y) const { return pixels[y * width + x]; }
};

// The whole screen, where a Rect stands for it.
inline constexpr Rect kWholeScreen{0, 0, Framebuffer::width, Framebuffer::height};

enum class VideoMode { Text, Graphics };

// The palette a mode set loads: EGA colour codes for colour numbers 0..15.
inline constexpr std::array<std::uint8_t, 16> kDefaultPalette{0,  1,  2,  3,  4,  5,  20, 7,
                                                              56, 57, 58, 59, 60, 61, 62, 63};

static_assert(ScreenChanges::kWidth == Framebuffer::width &&
              ScreenChanges::kHeight == Framebuffer::height);

struct Vga {
    // Not constexpr, so that a VGA with static storage is built at run time
    // in zeroed storage rather than kept as a 300 kB image in the program
    // file.
    Vga() {}

    Framebuffer screen;
    ScreenChanges changes;
    // Palette registers: EGA colour codes 0..63 for colour numbers 0..15.
    std::array<std::uint8_t, 16> palette = kDefaultPalette;
    std::uint8_t border = 0;  // overscan register, an EGA code
    bool display_on = true;   // video refresh (BIOS 12h/36h)
    VideoMode mode = VideoMode::Text;
};

// EGA code (6 bits, rgbRGB) to 0xRRGGBB: bits 0..2 add 0xAA to blue, green,
// red; bits 3..5 add 0x55.
constexpr std::uint32_t ega_to_rgb(int code) {
    const std::uint32_t b = ((code & 1) ? 0xAA : 0) + ((code & 8) ? 0x55 : 0);
    const std::uint32_t g = ((code & 2) ? 0xAA : 0) + ((code & 16) ? 0x55 : 0);
    const std::uint32_t r = ((code & 4) ? 0xAA : 0) + ((code & 32) ? 0x55 : 0);
    return (r << 16) | (g << 8) | b;
}

// The 16-entry lookup table of the current palette (0xRRGGBB).
inline std::array<std::uint32_t, 16> palette_rgb(const Vga& v) {
    std::array<std::uint32_t, 16> lut{};
    for (int i = 0; i < 16; ++i) lut[i] = ega_to_rgb(v.palette[i] & 63);
    return lut;
}

}  // namespace platform
