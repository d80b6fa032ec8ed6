// The SDL2 window backend.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// Never null: without a display the backend still exists and reports
// display code 0 with the reason.
std::unique_ptr<Backend> make_sdl_backend(const DisplayOptions& options);

}  // namespace platform
