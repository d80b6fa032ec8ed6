// Reads a PNG back with libpng, independent of the program's writer.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngread {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row-major
    bool rgb8 = false;               // the file itself is 8-bit RGB
    // No bounds check: the caller keeps x and y inside the image. With width 10, (1, 2) is entry 2
    // * 10 + 1 = 21.
    std::uint32_t at(int x, int y) const {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
    }
};

inline bool read(const std::string& path, Image& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be read before the next line replaces the file's own format with the one wanted for
    // decoding.
    out.rgb8 = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format just set: 3 bytes a pixel without row padding, so 2 x 2
    // pixels take 12.
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    // On failure here rgb8 is already set, but the size and pixels in out are still the old ones.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.clear();
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.rgb.push_back((std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                          bytes[i + 2]);
    return true;
}

}  // namespace pngread
