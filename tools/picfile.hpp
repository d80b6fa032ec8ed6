// Reading picture files (BELVO.PIC): the decoder behind belvo-pic.
//
// Layout, all little-endian:
//   0   4 x int16   left, top, right, bottom bounds (viewport coordinates)
//   8   1 byte      palette size n (16)
//   9   n bytes     palette: EGA colour codes 0..63 for colour numbers 0..n-1
//   9+n 2 bytes     (colour 0..15, count 1..255) pairs, row by row, left to
//                   right, runs continuing across row ends, until the counts
//                   add up to the rectangle's area; nothing follows them.
// A rectangle with right < left or bottom < top is empty and has no pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace picfile {

inline constexpr int kMaxWidth = 640;
inline constexpr int kMaxHeight = 480;
inline constexpr int kPaletteSize = 16;
inline constexpr std::size_t kHeaderSize = 9 + kPaletteSize;
// The largest well-formed file: one pair per pixel of a full screen. The
// decoder never looks further than this, so a reader need not either.
inline constexpr std::size_t kMaxFileSize =
    kHeaderSize + 2 * static_cast<std::size_t>(kMaxWidth) * kMaxHeight;

struct Picture {
    int minx = 0, miny = 0, maxx = -1, maxy = -1;
    std::vector<std::uint8_t> palette;  // EGA codes, kPaletteSize of them
    std::vector<std::uint8_t> pixels;   // colour numbers, width() x height(), row-major
    std::size_t runs = 0;               // (colour, count) pairs in the file

    bool empty() const { return maxx < minx || maxy < miny; }
    int width() const { return empty() ? 0 : maxx - minx + 1; }
    int height() const { return empty() ? 0 : maxy - miny + 1; }
};

struct Result {
    bool ok = false;
    Picture picture;         // valid when ok
    std::size_t offset = 0;  // where the fault lies, when not ok
    std::string message;     // what is wrong, when not ok
};

// Decodes a whole file held in memory. Never reads outside [data, data+size).
Result decode(const std::uint8_t* data, std::size_t size);
inline Result decode(const std::vector<std::uint8_t>& bytes) {
    return decode(bytes.data(), bytes.size());
}

// The picture as 0xRRGGBB pixels through its palette.
std::vector<std::uint32_t> to_rgb(const Picture& picture);

// Bounds, size, palette and run count, one item per line.
std::string describe(const Picture& picture);

}  // namespace picfile
