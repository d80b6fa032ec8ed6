// Build tool: writes the program's icon (platform/present/icon.hpp) as a
// PNG of SIZE x SIZE pixels.
//   belvo-icon OUT.png SIZE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/present/icon.hpp"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long size = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    // argc is tested first, so argv[2] is read only when it exists. A tail such as the x in 12x
    // leaves end on a character and is refused, and a number too big for long is clamped and fails
    // the upper limit.
    if (argc != 3 || !*argv[2] || *end || size < 1 || size > 4096) {
        std::fprintf(stderr, "belvo-icon: usage: belvo-icon OUT.png SIZE\n");
        return 1;
    }
    const std::vector<std::uint32_t> argb = platform::present::draw_icon(static_cast<int>(size));
    std::vector<png_byte> rgba;
    rgba.reserve(argb.size() * 4);
    // Bytes go out as red, green, blue, alpha: 0x80FF4000 becomes FF 40 00 80.
    for (const std::uint32_t p : argb)
        for (const int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<png_byte>(p >> shift));
    png_image icon{};
    icon.version = PNG_IMAGE_VERSION;
    icon.width = static_cast<png_uint_32>(size);
    icon.height = static_cast<png_uint_32>(size);
    icon.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are packed without gaps.
    if (!png_image_write_to_file(&icon, argv[1], 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "belvo-icon: %s: %s\n", argv[1], icon.message);
        return 1;
    }
    return 0;
}
