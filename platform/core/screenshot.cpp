#include "platform/bgi/vga.hpp"
#include "platform/core/machine.hpp"
#include "platform/files/pngfile.hpp"
#include "platform/files/user_dirs.hpp"

namespace platform {

std::string save_screenshot(std::string& error) {
    const std::string path = new_file_name("PICTURES", "png", "screenshot", error);
    if (path.empty()) return {};
    // The picture as the display shows it in graphics; the text screen and a
    // blanked display are black.
    Vga shown = vga();
    if (shown.mode != VideoMode::Graphics || !shown.display_on) shown.screen.pixels.fill(0);
    // Two windows saving in the same second keep both pictures: the name is
    // taken only where no file has it.
    std::string saved;
    error = write_new_screen_png(path, shown, saved);
    return saved;
}

}  // namespace platform
