// The headless backend: no display, a virtual clock, keys from a script.
#pragma once

#include <memory>

#include "platform/backend.hpp"
#include "platform/core.hpp"

namespace platform {

std::unique_ptr<Backend> make_headless_backend(const Options& options);

}  // namespace platform
