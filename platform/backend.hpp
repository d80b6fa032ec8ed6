// The backend interface: what a display, keyboard, clock and speaker must
// offer the platform. A backend presents the VGA (palette applied, border
// colour, display blanking), delivers keystrokes and quit requests through
// post_key()/post_quit() (platform/core/core.hpp), sounds tones and keeps time.
//
// Backends: headless (virtual clock, scripted keys), SDL window. The
// graphics library and the program never see this interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bgi/vga.hpp"

namespace platform {

inline constexpr std::uint64_t kForever = UINT64_MAX;

class Backend {
  public:
    virtual ~Backend() = default;

    // The display combination code a VGA BIOS reports: 8 for a VGA with a
    // colour display, 0 when there is no display at all.
    virtual int display_code() = 0;
    // When display_code() is not a VGA: one line naming the cause.
    virtual std::string no_display_reason() { return {}; }

    // Graphics mode begins (initgraph, setgraphmode) or ends (closegraph,
    // restorecrtmode). begin_graphics returns false with a reason on failure.
    virtual bool begin_graphics(std::string& error) = 0;
    virtual void end_graphics() = 0;

    // Microseconds since the backend started, on its own clock (virtual for
    // the headless backend).
    virtual std::uint64_t now_us() = 0;

    // Called often from inside the program's own calls: take input events,
    // present a frame of `vga` when one is due. Never blocks.
    virtual void service(const Vga& vga) = 0;

    // Lets time pass until deadline_us (on now_us's clock), servicing
    // meanwhile. With wake_on_key it returns as soon as a key is posted.
    virtual void wait_until(const Vga& vga, std::uint64_t deadline_us, bool wake_on_key) = 0;

    // The program busy-polls the keyboard with nothing drawn in between:
    // block until a key arrives or about a frame has passed.
    virtual void idle(const Vga& vga) = 0;

    // Speaker: a square wave at hz; 0 silences it.
    virtual void speaker(unsigned hz) = 0;

    // The program ends with this status: last frame, audio, window down.
    virtual void shutdown(const Vga& vga, int status) = 0;

    // The program wrote and closed a file (the picture file): a backend
    // without a file system of its own may hand it on to the user.
    virtual void file_saved(const std::string& path) { (void)path; }
};

}  // namespace platform
