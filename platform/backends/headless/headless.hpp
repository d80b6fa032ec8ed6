// The headless backend: no display, a virtual clock, keys from a script.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/core/core.hpp"

namespace platform {

// options.keys must parse (parse_key_script in platform/core/keyscript.hpp);
// a script that does not is reported on standard error and ends the
// process with status 64.
std::unique_ptr<Backend> make_headless_backend(const Options& options);

}  // namespace platform
