// The headless backend: no display, a virtual clock, keys from a script.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.hpp"

namespace platform {

// Null, with the reason in error, when options.keys does not parse
// (parse_key_script in platform/present/keyscript.hpp).
std::unique_ptr<Backend> make_headless_backend(const DisplayOptions& options, std::string& error);

}  // namespace platform
