// Build tool: cuts a square out of a screen picture and scales it to an
// icon, averaging the source pixels under each icon pixel.
//   belvo-icon IN.png OUT.png LEFT TOP SIDE SIZE
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool number(const char* s, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "belvo-icon: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int left = 0, top = 0, side = 0, size = 0;
    if (argc != 7 || !number(argv[3], 0, 1 << 16, left) || !number(argv[4], 0, 1 << 16, top) ||
        !number(argv[5], 1, 1 << 16, side) || !number(argv[6], 1, 4096, size))
        return fail("usage: belvo-icon IN.png OUT.png LEFT TOP SIDE SIZE");

    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, argv[1]))
        return fail(argv[1] + (": " + std::string(in.message)));
    in.format = PNG_FORMAT_RGB;
    std::vector<png_byte> src(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, src.data(), 0, nullptr))
        return fail(argv[1] + (": " + std::string(in.message)));
    const int width = static_cast<int>(in.width);
    const int height = static_cast<int>(in.height);
    if (left + side > width || top + side > height)
        return fail("the square lies outside the " + std::to_string(width) + " x " +
                    std::to_string(height) + " picture");

    std::vector<png_byte> out(static_cast<std::size_t>(size) * size * 3);
    for (int oy = 0; oy < size; ++oy) {
        const int y0 = top + oy * side / size;
        const int y1 = std::max(y0 + 1, top + (oy + 1) * side / size);
        for (int ox = 0; ox < size; ++ox) {
            const int x0 = left + ox * side / size;
            const int x1 = std::max(x0 + 1, left + (ox + 1) * side / size);
            unsigned sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += src[(static_cast<std::size_t>(y) * width + x) * 3 + c];
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                out[(static_cast<std::size_t>(oy) * size + ox) * 3 + c] =
                    static_cast<png_byte>((sum[c] + n / 2) / n);
        }
    }

    png_image icon{};
    icon.version = PNG_IMAGE_VERSION;
    icon.width = static_cast<png_uint_32>(size);
    icon.height = static_cast<png_uint_32>(size);
    icon.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&icon, argv[2], 0, out.data(), 0, nullptr))
        return fail(argv[2] + (": " + std::string(icon.message)));
    return 0;
}
