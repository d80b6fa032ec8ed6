// The Wayland backend: --wallpaper and --saver on a compositor with the
// layer shell (wlroots compositors such as sway, Hyprland, river and labwc;
// KDE Plasma), through libwayland-client.
//
// Supports:
// - one layer surface on every output (or the one --output names), each
//   anchored to all four edges and fitted by a presenter of its own to its
//   own size: --wallpaper on the background layer (exclusive zone -1, no
//   keyboard, no pointer: an empty input region), --saver on the overlay
//   layer with the keyboard to itself and the pointer hidden. Outputs that
//   come and go while running are followed; a surface the compositor
//   closes is let go.
// - the output's own pixels: the picture is composed at the output's
//   physical size and shown through wp_viewporter at the surface's logical
//   size, so the compositor neither stretches nor blends it. The scale
//   comes from wp_fractional_scale_v1 where the compositor offers it, else
//   from the output's mode against its logical size (xdg-output); without
//   the viewporter, whole scales through the buffer scale.
// - double-buffered wl_shm frames: the presenter draws into a copy of our
//   own, and each frame copies into the free buffer only the rectangles that
//   changed since that buffer was last shown, and damages only those. A new
//   frame waits for the surface's frame callback, and comes at most 30
//   times a second (the program's own pace is the core's).
// - the saver's end: the first key, click, scroll or pointer motion after a
//   second's grace quits (status 0); SIGTERM ends it as it ends the X
//   screensaver (the core's signal handlers).
// - a lost compositor (its socket closed, or a protocol error) ends the run
//   at once with one line and status 69, as a lost X server does; one that
//   stops answering once the run ends is given up after the core's grace.
// - BELVO_WAYLAND_STATS=1: one line on standard error for each surface's
//   size, naming the scale and how it was found.
//
// - text over the picture on every surface, as the X screensaver shows it:
//   the start-up notice for its first seconds, and with --fps the frames a
//   second and the CPU load.
//
// Not supported: keys for the program (the saver ends at any key), sound,
// pixel formats other than XRGB8888 (every compositor has it).
#include "platform/backends/wayland/wayland.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Made by wayland-scanner at build time.
#include <fractional-scale-v1-client-protocol.h>
#include <viewporter-client-protocol.h>
#include <wlr-layer-shell-unstable-v1-client-protocol.h>
#include <xdg-output-unstable-v1-client-protocol.h>

#include "platform/backends/wayland/buffer_size.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/saver_backend.hpp"
#include "platform/present/saver_text.hpp"

namespace platform {
namespace {

using present::kSaverGraceUs;

constexpr std::uint64_t kFrameUs = present::kSaverFrameUs;
// A buffer's rectangles still to copy are kept apart up to this many, then
// merged into one that holds them all.
constexpr std::size_t kMostStale = 32;

// The compositor's descriptor, for the end watch's thread: shutting it
// down ends any wait on it, in the handler of a lost compositor.
std::atomic<int> g_fd{-1};
std::atomic<bool> g_given_up{false};

bool give_up() {
    const int fd = g_fd.load();
    if (fd < 0) return false;
    g_given_up.store(true);
    ::shutdown(fd, SHUT_RDWR);
    return true;
}

void add_stale(std::vector<Rect>& stale, const Rect& r) {
    if (r.empty()) return;
    if (stale.size() < kMostStale) {
        stale.push_back(r);
        return;
    }
    Rect all = r;
    for (const Rect& s : stale) all = unite(all, s);
    stale.assign(1, all);
}

// Listeners must name a function for every event of the version bound.
template <class... A>
void ignore(void*, A...) {}

class WaylandBackend;

// An output of the compositor, as its events describe it.
struct Output {
    WaylandBackend* backend = nullptr;
    std::uint32_t global = 0;
    wl_output* wl = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    int mode_w = 0, mode_h = 0;  // the current mode, in pixels
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int scale = 1;                     // the whole scale it asks for
    int logical_w = 0, logical_h = 0;  // xdg-output's logical size
    bool done = false;
};

// One wl_shm buffer of a surface, and what changed since it was last filled.
struct Buffer {
    wl_buffer* wl = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;  // the compositor holds it
    std::vector<Rect> stale;
};

// A layer surface on an output, and what it shows.
struct View {
    WaylandBackend* backend = nullptr;
    Output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    std::uint32_t preferred_120 = 0;  // the fractional scale, in 120ths; 0: not told
    int w = 0, h = 0;                 // the configured size, in surface coordinates
    bool configured = false;
    bool closed = false;
    wl_callback* frame = nullptr;  // a frame callback is awaited
    // The buffers: one shared-memory file holding two.
    int buffer_w = 0, buffer_h = 0;
    // What the surface was last told: its buffer's scale, and the
    // viewport's destination (0: none).
    int told_scale = 1, told_w = 0, told_h = 0;
    void* memory = nullptr;
    std::size_t memory_size = 0;
    Buffer buffers[2];
    // Our copy of the picture, which the presenter keeps up to date.
    std::vector<std::uint32_t> copy;
    present::Target target;
    present::Presenter presenter;
    present::SaverText text;  // the start-up notice, the frame rate
    std::string said;         // the stats line last said
};

class WaylandBackend final : public present::SaverBackend {
  public:
    explicit WaylandBackend(const DisplayOptions& options) : options_(options) {
        const char* stats = std::getenv("BELVO_WAYLAND_STATS");
        stats_ = stats && *stats && std::strcmp(stats, "0") != 0;
    }

    ~WaylandBackend() override { close(); }

    int display_code() override { return open() ? 8 : 0; }

    std::string no_display_reason() override { return reason_; }

    bool begin_graphics(std::string& error) override {
        if (!open()) {
            error = reason_;
            return false;
        }
        graphics_ = true;
        next_frame_us_ = 0;
        if (!notice_started_) {
            notice_started_ = true;
            notice_ = host().desktop().start_notice();
            notice_until_ = now_us() + kStartNoticeUs;
            for (View& v : views_) v.text.start(notice_, notice_until_, options_.fps);
        }
        return true;
    }

    void end_graphics() override {
        graphics_ = false;
        next_frame_us_ = 0;
    }

    void speaker(unsigned) override {}

    void shutdown(int) override {
        if (display_) frame(now_us());
        close();
    }

    // The compositor is gone: nothing of libwayland is called again.
    void abandon() override { display_ = nullptr; }

    // --- Events ------------------------------------------------------------

    void global(wl_registry* registry, std::uint32_t name, const char* interface,
                std::uint32_t version) {
        const auto bind = [&](const wl_interface* i, std::uint32_t most) {
            return wl_registry_bind(registry, name, i, std::min(version, most));
        };
        const std::string_view is = interface;
        if (is == wl_compositor_interface.name && version >= 4) {
            compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
        } else if (is == wl_shm_interface.name) {
            shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (is == zwlr_layer_shell_v1_interface.name) {
            layer_shell_ =
                static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
        } else if (is == wp_viewporter_interface.name) {
            viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
        } else if (is == wp_fractional_scale_manager_v1_interface.name) {
            fractional_ = static_cast<wp_fractional_scale_manager_v1*>(
                bind(&wp_fractional_scale_manager_v1_interface, 1));
        } else if (is == zxdg_output_manager_v1_interface.name && version >= 2) {
            xdg_outputs_ =
                static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
            for (Output& o : outputs_) describe(o);
        } else if (is == wl_seat_interface.name && options_.saver && !seat_) {
            seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
            wl_seat_add_listener(seat_, &kSeatListener, this);
        } else if (is == wl_output_interface.name && version >= 2) {
            Output& o = outputs_.emplace_back();
            o.backend = this;
            o.global = name;
            o.wl = static_cast<wl_output*>(bind(&wl_output_interface, 4));
            wl_output_add_listener(o.wl, &kOutputListener, &o);
            describe(o);
        }
    }

    void global_remove(std::uint32_t name) {
        for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
            if (it->global != name) continue;
            drop_view(&*it);
            drop_output(*it);
            outputs_.erase(it);
            return;
        }
    }

    // An output's description is complete (wl_output.done): a surface for
    // it, if it is one of ours and has none yet.
    void output_done(Output& o) {
        o.done = true;
        if (!display_ready_) return;
        if (!wanted(o)) return;
        View* v = view_of(&o);
        if (!v)
            add_view(o);
        else
            v->said.clear();  // its scale may have changed: say it again
    }

    void configured(View& v, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
        zwlr_layer_surface_v1_ack_configure(v.layer, serial);
        // Anchored to every edge, a size of 0 cannot come; should it, the
        // output's logical size stands in.
        const Output& o = *v.output;
        v.w = static_cast<int>(w ? w : static_cast<std::uint32_t>(std::max(1, o.logical_w)));
        v.h = static_cast<int>(h ? h : static_cast<std::uint32_t>(std::max(1, o.logical_h)));
        v.configured = true;
        next_frame_us_ = 0;  // the first frame (or the new size) without delay
    }

    void closed(View& v) { v.closed = true; }

    void frame_done(View& v) {
        if (v.frame) wl_callback_destroy(v.frame);
        v.frame = nullptr;
    }

    void released(wl_buffer* b) {
        for (View& v : views_)
            for (Buffer& buf : v.buffers)
                if (buf.wl == b) buf.busy = false;
    }

    void preferred_scale(View& v, std::uint32_t scale_120) {
        v.preferred_120 = scale_120;
        v.said.clear();
    }

    // The saver ends at the user's first sign after the grace.
    void user_input() {
        if (!options_.saver || quit_posted_ || now_us() < kSaverGraceUs) return;
        quit_posted_ = true;
        host().post_quit();
    }

    void capabilities(std::uint32_t caps) {
        const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
        const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
        if (keyboard && !keyboard_) {
            keyboard_ = wl_seat_get_keyboard(seat_);
            wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
        } else if (!keyboard) {
            drop_keyboard();
        }
        if (pointer && !pointer_) {
            pointer_ = wl_seat_get_pointer(seat_);
            wl_pointer_add_listener(pointer_, &kPointerListener, this);
        } else if (!pointer) {
            drop_pointer();
        }
    }

    void drop_keyboard() {
        if (!keyboard_) return;
        if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard_);
        else
            wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
    }

    void drop_pointer() {
        if (!pointer_) return;
        if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
            wl_pointer_release(pointer_);
        else
            wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
    }

    // The saver's pointer is hidden over its surfaces.
    void pointer_entered(std::uint32_t serial) {
        if (pointer_) wl_pointer_set_cursor(pointer_, serial, nullptr, 0, 0);
    }

  private:
    static const wl_registry_listener kRegistryListener;
    static const wl_output_listener kOutputListener;
    static const zxdg_output_v1_listener kXdgOutputListener;
    static const zwlr_layer_surface_v1_listener kLayerListener;
    static const wl_callback_listener kFrameListener;
    static const wl_buffer_listener kBufferListener;
    static const wp_fractional_scale_v1_listener kFractionalListener;
    static const wl_seat_listener kSeatListener;
    static const wl_keyboard_listener kKeyboardListener;
    static const wl_pointer_listener kPointerListener;

    bool open() {
        if (display_) return true;
        if (tried_) return false;
        tried_ = true;
        const char* name = std::getenv("WAYLAND_DISPLAY");
        display_name_ = name && *name ? name : "wayland-0";
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            reason_ = "cannot connect to the Wayland compositor " + display_name_ + ": " +
                      std::strerror(errno);
            if (!(name && *name)) reason_ += " (neither WAYLAND_DISPLAY nor DISPLAY is set)";
            return false;
        }
        g_fd.store(wl_display_get_fd(display_));
        host().bound_display_waits(give_up);
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The globals, then what the outputs say of themselves.
        if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
            reason_ = "the Wayland compositor " + display_name_ + " ended the connection";
            return fail();
        }
        if (!compositor_ || !shm_) {
            reason_ =
                "the Wayland compositor " + display_name_ + " offers no wl_compositor 4 or wl_shm";
            return fail();
        }
        if (!layer_shell_) {
            reason_ = "the Wayland compositor " + display_name_ +
                      " has no layer shell (zwlr_layer_shell_v1): GNOME has none; there run "
                      "belvo --fullscreen";
            return fail();
        }
        display_ready_ = true;
        std::string names;
        for (Output& o : outputs_) {
            names += (names.empty() ? "" : ", ") + o.name;
            if (o.done && wanted(o)) add_view(o);
        }
        if (!options_.output.empty() && views_.empty()) {
            reason_ = "the Wayland compositor " + display_name_ + " has no output " +
                      options_.output + " (its outputs: " + (names.empty() ? "none" : names) + ")";
            return fail();
        }
        wl_display_flush(display_);
        return true;
    }

    bool fail() {
        close();
        return false;
    }

    void close() {
        if (!display_) return;
        while (!views_.empty()) drop_view(views_.front().output);
        for (Output& o : outputs_) drop_output(o);
        outputs_.clear();
        drop_keyboard();
        drop_pointer();
        if (seat_) {
            if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat_);
            else
                wl_seat_destroy(seat_);
        }
        if (xdg_outputs_) zxdg_output_manager_v1_destroy(xdg_outputs_);
        if (fractional_) wp_fractional_scale_manager_v1_destroy(fractional_);
        if (viewporter_) wp_viewporter_destroy(viewporter_);
        if (layer_shell_) zwlr_layer_shell_v1_destroy(layer_shell_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        if (registry_) wl_registry_destroy(registry_);
        keyboard_ = nullptr;
        pointer_ = nullptr;
        seat_ = nullptr;
        xdg_outputs_ = nullptr;
        fractional_ = nullptr;
        viewporter_ = nullptr;
        layer_shell_ = nullptr;
        shm_ = nullptr;
        compositor_ = nullptr;
        registry_ = nullptr;
        wl_display_flush(display_);
        g_fd.store(-1);
        wl_display_disconnect(display_);
        display_ = nullptr;
    }

    void describe(Output& o) {
        if (!xdg_outputs_ || o.xdg) return;
        o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs_, o.wl);
        zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
    }

    void drop_output(Output& o) {
        if (o.xdg) zxdg_output_v1_destroy(o.xdg);
        if (o.wl) {
            if (wl_output_get_version(o.wl) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(o.wl);
            else
                wl_output_destroy(o.wl);
        }
        o.xdg = nullptr;
        o.wl = nullptr;
    }

    bool wanted(const Output& o) const {
        return options_.output.empty() || o.name == options_.output;
    }

    View* view_of(const Output* o) {
        for (View& v : views_)
            if (v.output == o) return &v;
        return nullptr;
    }

    void add_view(Output& o) {
        View& v = views_.emplace_back();
        v.backend = this;
        v.output = &o;
        v.presenter.set_flash_guard(!options_.allow_flashing);
        if (notice_started_) v.text.start(notice_, notice_until_, options_.fps);
        v.surface = wl_compositor_create_surface(compositor_);
        if (viewporter_) v.viewport = wp_viewporter_get_viewport(viewporter_, v.surface);
        if (fractional_) {
            v.fractional =
                wp_fractional_scale_manager_v1_get_fractional_scale(fractional_, v.surface);
            wp_fractional_scale_v1_add_listener(v.fractional, &kFractionalListener, &v);
        }
        const bool saver = options_.saver;
        // The wallpaper takes no input: the pointer over it is the desktop's.
        if (!saver) {
            wl_region* none = wl_compositor_create_region(compositor_);
            wl_surface_set_input_region(v.surface, none);
            wl_region_destroy(none);
        }
        v.layer = zwlr_layer_shell_v1_get_layer_surface(
            layer_shell_, v.surface, o.wl,
            saver ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
            saver ? "screensaver" : "wallpaper");
        zwlr_layer_surface_v1_add_listener(v.layer, &kLayerListener, &v);
        zwlr_layer_surface_v1_set_size(v.layer, 0, 0);
        zwlr_layer_surface_v1_set_anchor(
            v.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(v.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            v.layer, saver ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                           : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        // The first commit has no buffer: the compositor answers with the size.
        wl_surface_commit(v.surface);
    }

    void drop_buffers(View& v) {
        for (Buffer& b : v.buffers) {
            if (b.wl) wl_buffer_destroy(b.wl);
            b = {};
        }
        if (v.memory) munmap(v.memory, v.memory_size);
        v.memory = nullptr;
        v.memory_size = 0;
        v.buffer_w = v.buffer_h = 0;
    }

    void drop_view(const Output* o) {
        for (auto it = views_.begin(); it != views_.end(); ++it) {
            if (it->output != o) continue;
            View& v = *it;
            drop_buffers(v);
            if (v.frame) wl_callback_destroy(v.frame);
            if (v.fractional) wp_fractional_scale_v1_destroy(v.fractional);
            if (v.viewport) wp_viewport_destroy(v.viewport);
            if (v.layer) zwlr_layer_surface_v1_destroy(v.layer);
            if (v.surface) wl_surface_destroy(v.surface);
            views_.erase(it);
            return;
        }
    }

    // Two buffers of w x h in one shared-memory file.
    bool make_buffers(View& v, int w, int h) {
        drop_buffers(v);
        const int stride = w * 4;
        const std::size_t one = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
        const int fd = memfd_create("belvo-wayland", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (ftruncate(fd, static_cast<off_t>(2 * one)) != 0) {
            ::close(fd);
            return false;
        }
        void* memory = mmap(nullptr, 2 * one, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(2 * one));
        for (int i = 0; i < 2; ++i) {
            Buffer& b = v.buffers[i];
            b.wl = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * one), w, h, stride,
                                             WL_SHM_FORMAT_XRGB8888);
            wl_buffer_add_listener(b.wl, &kBufferListener, this);
            b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory) + i * one);
            b.stale.assign(1, Rect{0, 0, w, h});
        }
        wl_shm_pool_destroy(pool);
        ::close(fd);
        v.memory = memory;
        v.memory_size = 2 * one;
        v.buffer_w = w;
        v.buffer_h = h;
        v.copy.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        v.target = {v.copy.data(), stride, w, h, present::kXrgb8888};
        return true;
    }

    // The buffer's size for the surface's: the output's physical pixels.
    static wayland::BufferSize buffer_size(const View& v) {
        const Output& o = *v.output;
        wayland::SurfaceScale s;
        s.w = v.w;
        s.h = v.h;
        s.viewporter = v.viewport != nullptr;
        s.preferred_120 = v.preferred_120;
        s.logical_w = o.logical_w;
        s.logical_h = o.logical_h;
        s.mode_w = o.mode_w;
        s.mode_h = o.mode_h;
        s.turned = (o.transform & 1) != 0;
        s.scale = o.scale;
        return wayland::buffer_size(s);
    }

    void say(View& v, const wayland::BufferSize& s) {
        if (!stats_) return;
        char line[256];
        std::snprintf(line, sizeof line, "wayland: %s %dx%d drawn at %dx%d (%s)\n",
                      v.output->name.empty() ? "(unnamed)" : v.output->name.c_str(), v.w, v.h, s.w,
                      s.h, s.how);
        if (v.said == line) return;
        v.said = line;
        std::fputs(line, stderr);
    }

    // Between frames: the compositor's events end the rest.
    void rest(std::uint64_t us) override { pump(static_cast<int>((us + 999) / 1000)); }

    // Events in, requests out; waits at most timeout_ms for the compositor.
    void pump(int timeout_ms) {
        if (!display_) return;
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) lost();
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            lost();
        }
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        const int r = ::poll(&p, 1, timeout_ms);
        if (r > 0) {
            if (wl_display_read_events(display_) < 0) lost();
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) lost();
        for (auto it = views_.begin(); it != views_.end();) {
            auto next = std::next(it);
            if (it->closed) drop_view(it->output);
            it = next;
        }
    }

    [[noreturn]] void lost() {
        const int error = wl_display_get_error(display_);
        std::string line = "belvo: ";
        int status = kExitCompositorLost;
        if (g_given_up.load()) {
            line += "the Wayland compositor " + display_name_ +
                    " did not answer in time; ended without it";
            status = -1;
        } else if (error == EPROTO) {
            const wl_interface* in = nullptr;
            std::uint32_t id = 0;
            const std::uint32_t code = wl_display_get_protocol_error(display_, &in, &id);
            line += "the Wayland compositor " + display_name_ + " ended the connection: error " +
                    std::to_string(code) + " of " + (in ? in->name : "an object");
        } else {
            line += "lost the connection to the Wayland compositor " + display_name_;
        }
        line += "\n";
        std::fflush(stdout);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        host().end_without_display(status);
        ::_exit(kExitCompositorLost);  // not reached
    }

    void frame(std::uint64_t now) override {
        next_frame_us_ = now + kFrameUs;
        if (!display_) return;
        pump(0);
        const Vga& vga = host().vga();
        const ShowSettings show = host().show();
        // The title screen, gone at once, is never shown.
        const bool showing = graphics_ && vga.display_on && host().phase() != Phase::TitleScreen;
        for (View& v : views_) draw(v, vga, show, showing, now);
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost();
    }

    void draw(View& v, const Vga& vga, const ShowSettings& show, bool showing, std::uint64_t now) {
        if (!v.configured || v.closed || v.frame) return;
        const wayland::BufferSize size = buffer_size(v);
        say(v, size);
        const bool resized = size.w != v.buffer_w || size.h != v.buffer_h;
        if (resized && !make_buffers(v, size.w, size.h)) return;
        int free = -1;
        for (int i = 0; i < 2 && free < 0; ++i)
            if (!v.buffers[i].busy) free = i;
        if (free < 0) return;  // both still shown: the changes wait
        // The notice's time is up: the picture comes back under it.
        if (v.text.notice_ended(now)) v.presenter.redraw();
        v.presenter.set_source(show.area);
        v.presenter.set_scaling(present::scaling_for(show, v.buffer_w, v.buffer_h));
        const present::Damage damage = v.presenter.present(vga, showing, v.target, now);
        sends_.assign(damage.begin(), damage.end());
        v.text.draw(v.target, !sends_.empty(), now, sends_);
        Buffer& b = v.buffers[free];
        Buffer& other = v.buffers[1 - free];
        // A new scale of the same pixels (the viewport's size) is a frame too.
        const int told_w = v.viewport && size.buffer_scale == 1 ? v.w : 0;
        const int told_h = v.viewport && size.buffer_scale == 1 ? v.h : 0;
        const bool retold = resized || size.buffer_scale != v.told_scale || told_w != v.told_w ||
                            told_h != v.told_h;
        if (sends_.empty() && !retold) return;
        for (const Rect& r : sends_) {
            add_stale(b.stale, r);
            add_stale(other.stale, r);
        }
        for (const Rect& r : b.stale)
            for (int y = r.y; y < r.y + r.h; ++y)
                std::memcpy(b.pixels + static_cast<std::size_t>(y) * v.buffer_w + r.x,
                            v.copy.data() + static_cast<std::size_t>(y) * v.buffer_w + r.x,
                            static_cast<std::size_t>(r.w) * 4);
        b.stale.clear();
        if (retold) {
            wl_surface_set_buffer_scale(v.surface, size.buffer_scale);
            if (v.viewport)
                wp_viewport_set_destination(v.viewport, told_w ? told_w : -1, told_h ? told_h : -1);
            v.told_scale = size.buffer_scale;
            v.told_w = told_w;
            v.told_h = told_h;
        }
        wl_surface_attach(v.surface, b.wl, 0, 0);
        if (retold) {
            wl_surface_damage_buffer(v.surface, 0, 0, v.buffer_w, v.buffer_h);
        } else {
            for (const Rect& r : sends_) wl_surface_damage_buffer(v.surface, r.x, r.y, r.w, r.h);
        }
        v.frame = wl_surface_frame(v.surface);
        wl_callback_add_listener(v.frame, &kFrameListener, &v);
        wl_surface_commit(v.surface);
        b.busy = true;
    }

    DisplayOptions options_;
    std::vector<Rect> sends_;  // what a frame rewrites: the presenter's, the text's
    // The start-up notice, shown on every surface until notice_until_.
    bool notice_started_ = false;
    std::string notice_;
    std::uint64_t notice_until_ = 0;
    std::string reason_;
    std::string display_name_;
    bool tried_ = false;
    bool graphics_ = false;
    bool stats_ = false;
    bool display_ready_ = false;
    bool quit_posted_ = false;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layer_shell_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_ = nullptr;
    zxdg_output_manager_v1* xdg_outputs_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    // Lists: the listeners hold pointers to their elements.
    std::list<Output> outputs_;
    std::list<View> views_;
};

WaylandBackend& of(void* data) {
    return *static_cast<WaylandBackend*>(data);
}

const wl_registry_listener WaylandBackend::kRegistryListener = {
    .global = [](void* data, wl_registry* r, std::uint32_t name, const char* interface,
                 std::uint32_t version) { of(data).global(r, name, interface, version); },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { of(data).global_remove(name); },
};

const wl_output_listener WaylandBackend::kOutputListener = {
    .geometry = [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*,
                   std::int32_t transform) { static_cast<Output*>(data)->transform = transform; },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h,
           std::int32_t) {
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            Output& o = *static_cast<Output*>(data);
            o.mode_w = w;
            o.mode_h = h;
        },
    .done =
        [](void* data, wl_output*) {
            Output& o = *static_cast<Output*>(data);
            o.backend->output_done(o);
        },
    .scale = [](void* data, wl_output*,
                std::int32_t scale) { static_cast<Output*>(data)->scale = scale; },
    .name = [](void* data, wl_output*,
               const char* name) { static_cast<Output*>(data)->name = name ? name : ""; },
    .description = ignore<wl_output*, const char*>,
};

const zxdg_output_v1_listener WaylandBackend::kXdgOutputListener = {
    .logical_position = ignore<zxdg_output_v1*, std::int32_t, std::int32_t>,
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
            Output& o = *static_cast<Output*>(data);
            o.logical_w = w;
            o.logical_h = h;
        },
    .done = ignore<zxdg_output_v1*>,  // wl_output.done says it from version 3 on
    .name =
        [](void* data, zxdg_output_v1*, const char* name) {
            Output& o = *static_cast<Output*>(data);
            if (o.name.empty() && name) o.name = name;
        },
    .description = ignore<zxdg_output_v1*, const char*>,
};

const zwlr_layer_surface_v1_listener WaylandBackend::kLayerListener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t w,
           std::uint32_t h) {
            View& v = *static_cast<View*>(data);
            v.backend->configured(v, serial, w, h);
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            View& v = *static_cast<View*>(data);
            v.backend->closed(v);
        },
};

const wl_callback_listener WaylandBackend::kFrameListener = {
    .done =
        [](void* data, wl_callback*, std::uint32_t) {
            View& v = *static_cast<View*>(data);
            v.backend->frame_done(v);
        },
};

const wl_buffer_listener WaylandBackend::kBufferListener = {
    .release = [](void* data, wl_buffer* b) { of(data).released(b); },
};

const wp_fractional_scale_v1_listener WaylandBackend::kFractionalListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
            View& v = *static_cast<View*>(data);
            v.backend->preferred_scale(v, scale);
        },
};

const wl_seat_listener WaylandBackend::kSeatListener = {
    .capabilities = [](void* data, wl_seat*, std::uint32_t caps) { of(data).capabilities(caps); },
    .name = ignore<wl_seat*, const char*>,
};

const wl_keyboard_listener WaylandBackend::kKeyboardListener = {
    // The keymap is not read: any key ends the saver.
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd,
                 std::uint32_t) { ::close(fd); },
    .enter = ignore<wl_keyboard*, std::uint32_t, wl_surface*, wl_array*>,
    .leave = ignore<wl_keyboard*, std::uint32_t, wl_surface*>,
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
            if (state == WL_KEYBOARD_KEY_STATE_PRESSED) of(data).user_input();
        },
    .modifiers = ignore<wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t>,
    .repeat_info = ignore<wl_keyboard*, std::int32_t, std::int32_t>,
};

const wl_pointer_listener WaylandBackend::kPointerListener = {
    .enter = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface*, wl_fixed_t,
                wl_fixed_t) { of(data).pointer_entered(serial); },
    .leave = ignore<wl_pointer*, std::uint32_t, wl_surface*>,
    .motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t,
                 wl_fixed_t) { of(data).user_input(); },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
            if (state == WL_POINTER_BUTTON_STATE_PRESSED) of(data).user_input();
        },
    .axis = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t,
               wl_fixed_t) { of(data).user_input(); },
    .frame = ignore<wl_pointer*>,
    .axis_source = ignore<wl_pointer*, std::uint32_t>,
    .axis_stop = ignore<wl_pointer*, std::uint32_t, std::uint32_t>,
    .axis_discrete = ignore<wl_pointer*, std::uint32_t, std::int32_t>,
    .axis_value120 = ignore<wl_pointer*, std::uint32_t, std::int32_t>,
};

}  // namespace

std::unique_ptr<Backend> make_wayland_backend(const DisplayOptions& options) {
    return std::make_unique<WaylandBackend>(options);
}

}  // namespace platform
