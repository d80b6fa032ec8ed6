// PNG output through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bgi/vga.hpp"
#include "platform/files/file_writer.hpp"

namespace platform {

// Writes width x height pixels of 0xRRGGBB (row-major) as an 8-bit RGB PNG.
// Returns an empty string on success, else a one-line reason that names
// the file once. give_up as for FileWriter::open.
std::string write_png(const std::string& path, int width, int height,
                      const std::vector<std::uint32_t>& rgb,
                      const FileWriter::GiveUp& give_up = {});

// The screen as the display shows it: colour numbers through the palette.
std::string write_screen_png(const std::string& path, const Vga& vga,
                             const FileWriter::GiveUp& give_up = {});

// The same into a new file of its own (FileWriter::open_new: path, else the
// next free name); saved_as names the file written.
std::string write_new_screen_png(const std::string& path, const Vga& vga, std::string& saved_as);

}  // namespace platform
