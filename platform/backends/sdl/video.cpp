#include "platform/backends/sdl/video.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/backends/sdl/x11_connection.hpp"
#include "platform/backends/x11/lost_display.hpp"
#include "platform/present/icon.hpp"

namespace platform::sdl {
namespace {

bool software_gl(const char* renderer) {
    if (!renderer) return false;
    static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer",
                                            "SWR"};
    for (const char* s : kSoftware)
        if (std::strstr(renderer, s)) return true;
    return false;
}

// The GL renderer string of the current context, or null.
const char* gl_renderer_string() {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return nullptr;
    return reinterpret_cast<const char*>(get(kGlRenderer));
}

// Standard error sent to /dev/null for as long as it lives.
class QuietStderr {
  public:
    explicit QuietStderr(bool on) {
        if (!on) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
        }
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

void SDLCALL quiet_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void quiet_logs() {
    SDL_LogSetOutputFunction(quiet_log, nullptr);
}

bool start_video(Host& host, bool debug, std::string& reason) {
    SDL_SetHint(SDL_HINT_APP_NAME, "Belvo");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The desktop's screensaver and display sleep stay the desktop's
    // business unless fullscreen (or --inhibit-screensaver) says so.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // In a Wayland session the window is the compositor's own client,
    // drawn at the output's pixels, rather than XWayland's, which the
    // compositor scales; X11 only when Wayland fails, or when
    // SDL_VIDEODRIVER says so.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool wayland_first = wayland && *wayland && !(asked && *asked);
    if (wayland_first) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    bool started;
    {
        // The libraries under SDL talk to standard error on their own
        // (Wayland's "XDG_RUNTIME_DIR is invalid"); the reason a window
        // could not open is said once, by us.
        const QuietStderr quiet(!debug);
        x11::connection_opening(host);
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver || std::strcmp(driver, "x11") != 0) x11::connection_closed();
    // Without X11 or Wayland SDL falls back to drivers that show nothing;
    // that is no display unless asked for by name.
    const bool nothing_shown =
        driver && (!asked || !*asked) &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0);
    if (!started && !wayland_first) {
        reason = std::string("cannot start video: ") + SDL_GetError();
        return false;
    }
    if (!started || nothing_shown) {
        // Named, a display SDL could not reach is the cause.
        const char* x = std::getenv("DISPLAY");
        if (x && *x) reason = std::string("cannot open display ") + x;
        if (wayland && *wayland)
            reason += (reason.empty() ? "cannot open Wayland display " : " nor Wayland display ") +
                      std::string(wayland);
        if (reason.empty())
            reason = std::string(
                         "neither DISPLAY nor WAYLAND_DISPLAY names a window system; "
                         "SDL found only its ") +
                     driver + " driver";
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (driver && std::strcmp(driver, "x11") == 0)
        x11::end_run_when_display_lost(std::getenv("DISPLAY"), host);
    return true;
}

namespace {

bool gpu_device() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return std::filesystem::exists("/dev/nvidiactl", error) ||
           std::filesystem::exists("/dev/nvidia0", error);
}

bool set_to_true(const char* value) {
    return value && *value && std::strcmp(value, "0") != 0 && strcasecmp(value, "false") != 0;
}

}  // namespace

std::string software_gl_reason() {
    if (set_to_true(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return "LIBGL_ALWAYS_SOFTWARE is set";
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver && strcasecmp(driver, "software") == 0) return "SDL_RENDER_DRIVER is software";
    if (!gpu_device()) return "no GPU device";
    return {};
}

bool software_rasteriser(const SDL_RendererInfo& info, std::string& gl_name) {
    if (info.name && std::strcmp(info.name, "software") == 0) return true;
    if (info.name && std::strncmp(info.name, "opengl", 6) == 0) {
        const char* gl = gl_renderer_string();
        if (gl) gl_name = gl;
        return software_gl(gl);
    }
    return false;
}

present::Size window_size(int scale) {
    constexpr int kWidth = Framebuffer::width, kHeight = Framebuffer::height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable.w = usable.h = 0;
    if (scale <= 0) return present::default_window_size(usable.w, usable.h);
    const int fits = std::max(1, std::min(usable.w / kWidth, usable.h / kHeight));
    if (usable.w > 0 && usable.h > 0 && scale > fits) {
        std::fprintf(stderr, "belvo: --scale %d does not fit the %d x %d desktop; using %d\n",
                     scale, usable.w, usable.h, fits);
        scale = fits;
    }
    return {kWidth * scale, kHeight * scale};
}

std::uint64_t refresh_us(SDL_Window* window) {
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        return 1000000 / static_cast<std::uint64_t>(mode.refresh_rate);
    return 1000000 / 60;
}

void set_icon(SDL_Window* window) {
    constexpr int kSide = 64;
    std::vector<std::uint32_t> pixels = present::draw_icon(kSide);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kSide, kSide, 32,
                                                           kSide * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);  // SDL keeps a copy
    SDL_FreeSurface(icon);
}

}  // namespace platform::sdl
