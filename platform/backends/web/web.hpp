// The browser backend (WebAssembly), the partner of the page's script
// web/belvo-host.js.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

// A rectangle of the screen, inclusive, in screen coordinates.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// main_area tells which part of the screen a saved picture shows as a PNG
// beside the picture file; it is asked when a file has been saved.
std::unique_ptr<Backend> make_web_backend(const DisplayOptions& options, ScreenRect (*main_area)());

}  // namespace platform
