// Reading picture files.
#include "tools/picfile.hpp"

#include <string>
#include <utility>

#include "platform/bgi/vga.hpp"

namespace picfile {

namespace {

// Leaves ok false and the picture empty, so no half-decoded picture gets out.
Result fail(std::size_t offset, std::string message) {
    Result r;
    r.offset = offset;
    r.message = std::move(message);
    return r;
}

// The cast through 16 bits keeps the sign: bytes F6 FF make 0xFFF6, which is -10.
int word_at(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::string str(long long v) {
    return std::to_string(v);
}

}  // namespace

// Checks run in file order, each length test ahead of the bytes it covers, so the first fault is
// the one reported. A file that ends too soon reports its size as the offset.
Result decode(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return fail(size, "file ends inside the bounds (8 bytes needed)");

    Picture pic;
    pic.minx = word_at(data);
    pic.miny = word_at(data + 2);
    pic.maxx = word_at(data + 4);
    pic.maxy = word_at(data + 6);
    // The bounds are 16-bit, so width and height can't overflow an int. Offsets 4 and 6 below
    // point at the right and bottom bounds, from which the size follows.
    if (!pic.empty()) {
        if (pic.width() > kMaxWidth)
            return fail(4, "rectangle " + str(pic.width()) +
                               " pixels wide, more than the screen's " + str(kMaxWidth));
        if (pic.height() > kMaxHeight)
            return fail(6, "rectangle " + str(pic.height()) +
                               " pixels high, more than the screen's " + str(kMaxHeight));
    }

    if (size < 9) return fail(size, "file ends before the palette size");
    if (data[8] != kPaletteSize)
        return fail(8, "palette size " + str(data[8]) + ", expected " + str(kPaletteSize));
    if (size < kHeaderSize) return fail(size, "file ends inside the palette");
    pic.palette.assign(data + 9, data + kHeaderSize);
    for (int i = 0; i < kPaletteSize; ++i) {
        if (pic.palette[i] > 63)
            return fail(9 + i, "palette entry " + str(i) + " is code " + str(pic.palette[i]) +
                                   ", above 63");
    }

    // The limits above hold this to 307200, so a damaged header can't ask for a huge reserve. An
    // empty rectangle gives 0, skips the loop and must end right after the palette.
    const std::size_t area = static_cast<std::size_t>(pic.width()) * pic.height();
    pic.pixels.reserve(area);
    std::size_t at = kHeaderSize;
    while (pic.pixels.size() < area) {
        if (at >= size)
            return fail(
                size, "file ends after " + str(pic.pixels.size()) + " of " + str(area) + " pixels");
        if (at + 1 >= size) return fail(size, "file ends inside a run");
        const int color = data[at];
        const int count = data[at + 1];
        if (color > 15) return fail(at, "run colour " + str(color) + ", above 15");
        if (count == 0) return fail(at + 1, "run of 0 pixels");
        // Tested before inserting, so pixels never outgrows the area and the loop ends on an exact
        // fit. With an area of 6, runs of 4 and 3 fail at offset 28, the second count.
        if (pic.pixels.size() + count > area)
            return fail(at + 1,
                        "runs add up to more than the rectangle's " + str(area) + " pixels");
        pic.pixels.insert(pic.pixels.end(), static_cast<std::size_t>(count),
                          static_cast<std::uint8_t>(color));
        ++pic.runs;
        at += 2;
    }
    if (at != size) return fail(at, "bytes after the last run");

    Result r;
    r.ok = true;
    r.picture = std::move(pic);
    return r;
}

// A colour number beyond the palette falls back to code 0. Pictures from decode() don't need this,
// having 16 entries and colours up to 15, but a Picture filled in by hand may.
std::vector<std::uint32_t> to_rgb(const Picture& picture) {
    std::vector<std::uint32_t> rgb;
    rgb.reserve(picture.pixels.size());
    for (std::uint8_t c : picture.pixels) {
        const int code = c < picture.palette.size() ? picture.palette[c] : 0;
        rgb.push_back(platform::ega_to_rgb(code));
    }
    return rgb;
}

// Bounds are printed as stored, even for an empty rectangle. Both edges count towards the size, so
// bounds 2 2 5 4 give 4 x 3.
std::string describe(const Picture& picture) {
    std::string s = "bounds " + str(picture.minx) + " " + str(picture.miny) + " " +
                    str(picture.maxx) + " " + str(picture.maxy) + "\n";
    if (picture.empty())
        s += "size 0 x 0 (empty rectangle)\n";
    else
        s += "size " + str(picture.width()) + " x " + str(picture.height()) + "\n";
    s += "palette";
    for (std::uint8_t code : picture.palette) s += " " + str(code);
    s += "\nruns " + str(static_cast<long long>(picture.runs)) + "\n";
    return s;
}

}  // namespace picfile
