#include "platform/files/pngfile.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <functional>

namespace platform {
namespace {

// What libpng's callbacks reach: the file and the first error's text.
struct Sink {
    FileWriter* file;
    char message[200];
};

void on_png_error(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The bytes go to the file writer, which keeps the system's reason of a
// failure; libpng's own writer would only say "Write Error".
void on_png_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (!sink->file->write(data, size)) png_error(png, "write failed");
}

void on_png_flush(png_structp) {}

// Only trivially destructible objects live here: libpng leaves by longjmp.
bool encode(int width, int height, const unsigned char* pixels, Sink* sink) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
    if (!png) {
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink->message, sizeof sink->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, on_png_write, on_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A file opened the caller's way (true when open), the pixels checked.
std::string write_png_to(FileWriter& file, const std::string& path, int width, int height,
                         const std::vector<std::uint32_t>& rgb, const std::function<bool()>& open) {
    if (width <= 0 || height <= 0)
        return "empty picture (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    if (width > 0x10000 || height > 0x10000) return "picture too large";
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (rgb.size() < count) return "fewer pixels than width x height";
    if (path.empty()) return "no file name";

    std::vector<unsigned char> pixels(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i * 3 + 0] = static_cast<unsigned char>(rgb[i] >> 16);
        pixels[i * 3 + 1] = static_cast<unsigned char>(rgb[i] >> 8);
        pixels[i * 3 + 2] = static_cast<unsigned char>(rgb[i]);
    }

    if (!open()) return path + ": " + file.reason();
    Sink sink{&file, {}};
    if (!encode(width, height, pixels.data(), &sink)) {
        // A failed write is the file's fault; anything else is libpng's.
        return path + ": " + (file.error() != 0 ? file.reason() : std::string(sink.message));
    }
    if (!file.commit()) return path + ": " + file.reason();
    return {};
}

// The picture in memory whether or not the display is blanked.
std::vector<std::uint32_t> screen_rgb(const Vga& vga) {
    const auto lut = palette_rgb(vga);
    std::vector<std::uint32_t> rgb(vga.screen.pixels.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = lut[vga.screen.pixels[i] & 15];
    return rgb;
}

}  // namespace

std::string write_png(const std::string& path, int width, int height,
                      const std::vector<std::uint32_t>& rgb, const FileWriter::GiveUp& give_up) {
    FileWriter file;
    return write_png_to(file, path, width, height, rgb, [&] { return file.open(path, give_up); });
}

std::string write_screen_png(const std::string& path, const Vga& vga,
                             const FileWriter::GiveUp& give_up) {
    return write_png(path, Framebuffer::width, Framebuffer::height, screen_rgb(vga), give_up);
}

std::string write_new_screen_png(const std::string& path, const Vga& vga, std::string& saved_as) {
    FileWriter file;
    const std::string failed = write_png_to(file, path, Framebuffer::width, Framebuffer::height,
                                            screen_rgb(vga), [&] { return file.open_new(path); });
    saved_as = failed.empty() ? file.path() : std::string();
    // A failure names the file as it would have been called.
    if (!failed.empty() && !file.path().empty() && file.path() != path)
        return file.path() + failed.substr(path.size());
    return failed;
}

}  // namespace platform
