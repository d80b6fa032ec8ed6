// The browser build has no libpng: --png is a headless option, and the page
// makes its own PNGs from the canvas.
#include "platform/files/pngfile.hpp"

namespace platform {

std::string write_png(const std::string&, int, int, const std::vector<std::uint32_t>&,
                      const FileWriter::GiveUp&) {
    return "PNG files are not written in the browser build";
}

std::string write_screen_png(const std::string& path, const Vga&, const FileWriter::GiveUp&) {
    return write_png(path, 0, 0, {});
}

std::string write_new_screen_png(const std::string& path, const Vga&, std::string&) {
    return write_png(path, 0, 0, {});
}

}  // namespace platform
