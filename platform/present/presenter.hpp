// Presenting the VGA: the screen, or a rectangle of it, fitted into an
// output of any size and converted through the palette into 32-bit pixels,
// only where it changed since this presenter's last frame. Pure code for
// every backend that shows pixels (a window, the screensaver, the browser).
//
// Supports:
// - square pixels, centred, in three scalings: Integer (the largest whole
//   multiple that fits), Sharp (that multiple, then bilinear to the final
//   size: every source pixel keeps its colour inside and only the seams
//   between source pixels are blended) and Nearest. Below 1x every scaling
//   averages the area (a box filter), so thin lines and small text stay
//   visible. default_scaling() gives Integer when the output is a whole
//   multiple, else Sharp.
// - the border (overscan) colour as a band 8 source pixels wide around the
//   picture, scaled with it and cut by the output's edges; black beyond.
//   Text mode, a blanked display or showing == false give all black.
// - 32-bit pixels with 8-bit channels in any byte order (SDL's ARGB8888 and
//   XRGB8888, X11 TrueColor visuals, a canvas's RGBA bytes), alpha fixed.
// - partial frames: the tiles the graphics library marked since the last
//   frame are converted, grown by what the filter's seams reach, and the
//   output rectangles rewritten are returned for the backend to send on.
//   A new output (size, buffer, format), source, scaling, palette, border
//   or mode redraws everything. At high scales the changed 4 x 4 blocks
//   can be converted instead (set_exact_changes).
// - a flash guard for the frames given a time of showing: what would make
//   more than three flashes a second waits (platform/present/flash.hpp).
//
// Not supported: other pixel sizes or channel widths, non-square pixels,
// presenting from a thread other than the one drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/backend.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/present/flash.hpp"

namespace platform::present {

enum class Scaling { Integer, Sharp, Nearest };

// Where a source rectangle goes in an output of w x h pixels.
struct Fit {
    Rect picture;           // the source rectangle, scaled
    Rect band;              // the picture and its border band, cut to the output
    int multiple = 0;       // whole multiple (Integer; Sharp's first step); 0 below 1x
    bool averaged = false;  // below 1x: each output pixel averages its area
};
Fit fit(int w, int h, const Rect& source, Scaling scaling);

// Integer when the largest picture that fits is a whole multiple, else Sharp.
Scaling default_scaling(int w, int h, const Rect& source = kWholeScreen);

// A backend's settings (platform/backend.hpp) for an output of w x h.
inline Scaling scaling_for(const ShowSettings& show, int w, int h) {
    switch (show.scaling) {
        case ScalingChoice::Integer:
            return Scaling::Integer;
        case ScalingChoice::Sharp:
            return Scaling::Sharp;
        case ScalingChoice::Nearest:
            return Scaling::Nearest;
        case ScalingChoice::Auto:
            break;
    }
    return default_scaling(w, h, show.area);
}

// 32-bit pixels: each 8-bit channel at a bit position (0, 8, 16 or 24), and
// bits set in every pixel (an alpha channel at 0xFF).
struct PixelFormat {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    std::uint32_t alpha = 0;

    // From channel masks (SDL_PixelFormat, an X11 Visual); none unless each
    // is 8 bits on a byte boundary. A non-zero alpha mask is set in every pixel.
    static std::optional<PixelFormat> from_masks(std::uint32_t red, std::uint32_t green,
                                                 std::uint32_t blue, std::uint32_t alpha = 0);
    // 0xRRGGBB to a pixel.
    std::uint32_t pixel(std::uint32_t rgb) const {
        return ((rgb >> 16 & 0xFF) << red_shift) | ((rgb >> 8 & 0xFF) << green_shift) |
               ((rgb & 0xFF) << blue_shift) | alpha;
    }
    bool operator==(const PixelFormat&) const = default;
};
inline constexpr PixelFormat kArgb8888{16, 8, 0, 0xFF000000u};
inline constexpr PixelFormat kXrgb8888{16, 8, 0, 0};
// Bytes R, G, B, A in memory on a little-endian machine (canvas ImageData).
inline constexpr PixelFormat kRgbaBytes{0, 8, 16, 0xFF000000u};

// Where frames go: w x h pixels of 4-byte-aligned 32-bit words, `pitch`
// bytes from one row to the next.
struct Target {
    void* pixels = nullptr;
    int pitch = 0;
    int w = 0, h = 0;
    PixelFormat format;
};

// The output rectangles a frame rewrote; valid until the next present().
using Damage = std::span<const Rect>;

class Presenter {
  public:
    explicit Presenter(Scaling scaling = Scaling::Sharp, const Rect& source = kWholeScreen);
    ~Presenter();
    Presenter(Presenter&&) noexcept;
    Presenter& operator=(Presenter&&) noexcept;

    // Both redraw everything at the next frame if they change anything.
    void set_scaling(Scaling scaling);
    void set_source(const Rect& source);  // cut to the screen
    // The output lost what it showed (exposed, replaced): the next frame is whole.
    void redraw();

    // Brings `out` up to date with `vga`. `showing` false shows black (the
    // caller's own reason, such as a title screen kept hidden).
    Damage present(const Vga& vga, bool showing, const Target& out);
    // The same, for a frame a person sees at shown_at_us (a clock that does
    // not go back): the flash guard (platform/present/flash.hpp) may hold
    // the colours, or the whole frame, shown until a change is safe. The
    // VGA is never touched; a held change shows at one of the frames
    // presented within about 1/5 s (flash.hpp says when it waits longer).
    Damage present(const Vga& vga, bool showing, const Target& out, std::uint64_t shown_at_us);

    // The guard is on unless turned off (--allow-flashing).
    void set_flash_guard(bool on);
    // Partial frames convert only the 4 x 4 blocks of source pixels that
    // changed (found against a copy of what the output shows), in up to a
    // few hundred rectangles, rather than whole marked tiles: for an output
    // that makes each source pixel many pixels and sends many rectangles
    // at little cost (the X screensaver, the window). Off unless turned on.
    void set_exact_changes(bool on);
    // The last frame held back a change of the VGA: present again soon,
    // even when the VGA does not change.
    bool holding() const;
    // While holding after a frame that showed nothing: the soonest the
    // change held may show, were nothing else to change.
    std::uint64_t held_until() const;

    // The layout of the last frame.
    const Fit& last_fit() const;

  private:
    Damage present_at(const Vga& vga, bool showing, const Target& out,
                      const std::uint64_t* shown_at_us);
    // What of the VGA may show now.
    FlashChoice guard(const Vga& vga, bool lit, const ScreenChanges::Tiles& tiles, bool renewed,
                      const std::uint64_t* shown_at_us);

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform::present
