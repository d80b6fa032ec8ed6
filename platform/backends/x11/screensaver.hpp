// The screensaver backend: draws into a foreign X window.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// options.root or options.window_id names the window. Never null: without
// the display or the window the backend reports display code 0 with the
// reason.
std::unique_ptr<Backend> make_screensaver_backend(const DisplayOptions& options);

}  // namespace platform
