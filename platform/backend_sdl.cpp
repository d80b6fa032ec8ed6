/*
 * Supplies an SDL backend factory that returns null whatever the options.
 */
#include "platform/backend_sdl.hpp"

namespace platform {

std::unique_ptr<Backend> make_sdl_backend(const Options&) { return nullptr; }

}  // namespace platform
