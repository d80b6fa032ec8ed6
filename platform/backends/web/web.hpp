// The browser backend (WebAssembly), the partner of the page's script
// web/belvo-host.js.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// main_area tells which part of the screen a saved picture shows as a PNG
// beside the picture file; it is asked when a file has been saved.
std::unique_ptr<Backend> make_web_backend(const DisplayOptions& options, Rect (*main_area)());

}  // namespace platform
