// Reading a small file the user keeps (the settings, the folders list):
// only a regular file of bounded size is read. Anything else (a pipe, a
// device, a directory) is refused at once, without waiting for a writer
// and without reading a device that never ends.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class SmallFile { Read, Missing, Refused };

// The most a settings file or a folders list may hold.
constexpr std::size_t kSmallFileLimit = 256 * 1024;

// The whole of path in text. Missing: no such file (a dangling link
// included). Refused: anything else that is not a regular file of at most
// limit bytes, with the reason in one line in reason.
SmallFile read_small_file(const std::string& path, std::string& text, std::string& reason,
                          std::size_t limit = kSmallFileLimit);

}  // namespace platform
