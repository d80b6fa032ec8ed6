// The size of a layer surface's buffers: the output's physical pixels under
// the surface, whatever the output's scale.
#pragma once

namespace platform::wayland {

// What is known of a surface and its output.
struct SurfaceScale {
    int w = 0, h = 0;                  // the configured size, in surface coordinates
    bool viewporter = false;           // wp_viewporter is offered
    unsigned preferred_120 = 0;        // wp_fractional_scale_v1's scale in 120ths; 0: none
    int logical_w = 0, logical_h = 0;  // the output's logical size (xdg-output); 0: unknown
    int mode_w = 0, mode_h = 0;        // its current mode, in pixels, as the output is wired
    bool turned = false;               // its transform turns it a quarter (90 or 270 degrees)
    int scale = 1;                     // its whole scale (wl_output.scale)
};

struct BufferSize {
    int w = 1, h = 1;
    // The surface's buffer scale; at 1 with the viewporter, the viewport's
    // destination is the surface's size.
    int buffer_scale = 1;
    const char* how = "";  // for the stats line
};

// With the viewporter: the fractional scale where the compositor says one,
// else the mode over the logical size; without it, the whole scale.
BufferSize buffer_size(const SurfaceScale& s);

}  // namespace platform::wayland
