// The Wayland backend: the wallpaper and the saver as layer-shell surfaces
// of a Wayland compositor.
#pragma once

#include <memory>

#include "platform/backend.hpp"

namespace platform {

inline constexpr int kExitCompositorLost = 69;

// options.wallpaper or options.saver says which; options.output names the
// output (empty: every output). Never null: without a compositor, or one
// without the layer shell, the backend reports display code 0 with the
// reason.
std::unique_ptr<Backend> make_wayland_backend(const DisplayOptions& options);

}  // namespace platform
