// Text from a user (a settings line, an argument) as a message shows it:
// control bytes and bytes that are not UTF-8 escaped (\n, \t, \x1b), a
// backslash doubled, and cut after `longest` characters with "..." (0: not
// cut), so that no message carries raw bytes or runs for pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kShownLongest = 60;

std::string shown(std::string_view text, std::size_t longest = kShownLongest);

}  // namespace platform
