// The browser backend (WebAssembly), the partner of the page's script
// web/belvo-host.js.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.hpp"

namespace platform {

// main_area tells which part of the screen a saved picture shows as a PNG
// beside the picture file; it is asked when a file has been saved.
std::unique_ptr<Backend> make_web_backend(const DisplayOptions& options, Rect (*main_area)());

// The session the page plays from its link: what its Session button and
// its link give while the run keeps none of its own.
void set_played_session(std::string text);

}  // namespace platform
