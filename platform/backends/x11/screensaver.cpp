// The screensaver backend (an XScreenSaver display mode): draws into a window that
// another program owns, through Xlib.
//
// Supports:
// - the root window (--root), or any window by id (--window-id, or the
//   XSCREENSAVER_WINDOW the daemon sets, which also stands for the virtual
//   root under --root).
// - the screen (or with --picture-only the main window's picture) fitted
//   by the shared presenter (platform/present/): sharp scaling at a size
//   that is not a whole multiple, the border band, black beyond; blanked
//   display and text mode show black, and so does the title screen, which
//   the platform ends at once.
// - at most 30 frames a second, each sending only the rectangles that
//   changed (the 4 x 4 blocks of source pixels, in one request); through
//   the X shared-memory extension (MIT-SHM) when the server is on this
//   machine and offers it, else with XPutImage (no GL: it fails on the root
//   window). BELVO_NO_SHM=1 forces XPutImage. A segment is marked for
//   removal as soon as the server holds it, so none outlives the process
//   however it ends.
// - the window's size from its ConfigureNotify events (StructureNotifyMask
//   may be selected on a window we do not own), exposures redrawn from our
//   copy; no request is a round trip while drawing.
// - waits that sleep at least 10 ms (or to the next frame): the pacing,
//   whose waits are a millisecond each, catches up that lateness at once,
//   so the drawing takes a hundred wake-ups a second instead of a thousand.
// - visuals with 8-bit channels in 32-bit pixels written in place; others
//   (a 16-bit screen) through a copy and XPutPixel.
// - a window that goes away ends the run as a quit request does.
// - --saver without a daemon (xss-lock, xautolock): a window of our own over
//   the whole screen, override-redirect, with the keyboard and the pointer
//   grabbed and the cursor hidden; the first key, click or pointer motion
//   after a second's grace quits.
// - BELVO_X11_STATS=1: one line on standard error naming the way frames go.
// - text over the picture in the VGA font: the run's start-up notice (the
//   settings file's lines left out) at the top left for its first ten
//   seconds, and with --fps (-fps, as the stock modes spell it) the frames
//   sent a second and the process's CPU load at the bottom left.
//
// Not supported: keys and sound (the daemon owns the keyboard, a screensaver
// is silent; the saver's keys only end it), visuals other than TrueColor or DirectColor, finding
// the virtual root through __SWM_VROOT.
#include "platform/backends/x11/screensaver.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/x11/lost_display.hpp"
#include "platform/present/presenter.hpp"
#include "platform/present/saver_backend.hpp"
#include "platform/present/saver_text.hpp"

namespace platform {
namespace {

using present::kSaverGraceUs;

constexpr std::uint64_t kFrameUs = present::kSaverFrameUs;
// A shared-memory frame the server has not confirmed after this many frames
// is waited for (XSync) instead of waited on.
constexpr int kMaxBusyFrames = 15;
// A grab another client holds is tried again at each frame until this.
constexpr std::uint64_t kGrabForUs = 2000000;

// Xlib reports errors through a global handler. A failed XShmAttach means
// the server cannot reach our memory; any other request names our window,
// so its error means the window is gone (or never was).
bool g_x_error = false;
constexpr int kShmAttach = 1;  // the MIT-SHM protocol's minor opcode of Attach
bool g_attach_error = false;
int g_shm_opcode = -1;

int on_x_error(Display*, XErrorEvent* e) {
    if (g_shm_opcode >= 0 && e->request_code == g_shm_opcode && e->minor_code == kShmAttach)
        g_attach_error = true;
    else
        g_x_error = true;
    return 0;
}

// One colour channel of a TrueColor visual: where its bits sit.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(std::uint32_t v8) const {
        const unsigned long v = bits >= 8 ? (static_cast<unsigned long>(v8) << (bits - 8))
                                          : (static_cast<unsigned long>(v8) >> (8 - bits));
        return v << shift;
    }
};

// Over TCP (host:0, an ssh tunnel's localhost:10) the server may be on
// another machine, whose segments are not ours.
bool local_display(const char* name) {
    return name && (name[0] == ':' || name[0] == '/' || std::strncmp(name, "unix:", 5) == 0);
}

constexpr int kNativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

class ScreensaverBackend final : public present::SaverBackend {
  public:
    explicit ScreensaverBackend(const DisplayOptions& options) : options_(options) {
        presenter_.set_flash_guard(!options.allow_flashing);
        // Rectangles cost the server little (one request takes them all):
        // only the blocks that changed are converted and sent.
        presenter_.set_exact_changes(true);
        const char* stats = std::getenv("BELVO_X11_STATS");
        stats_ = stats && *stats && std::strcmp(stats, "0") != 0;
        const char* no_shm = std::getenv("BELVO_NO_SHM");
        if (no_shm && *no_shm && std::strcmp(no_shm, "0") != 0) no_shm_ = "BELVO_NO_SHM is set";
    }

    ~ScreensaverBackend() override { close(); }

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
            text_.start(host().desktop().start_notice(), now_us() + kStartNoticeUs, options_.fps);
        }
        return true;
    }

    void end_graphics() override {
        graphics_ = false;
        next_frame_us_ = 0;
    }

    void speaker(unsigned) override {}

    void shutdown(int) override {
        if (dpy_ && !gone_) {
            settle_puts();
            frame(now_us());
        }
        close();
    }

  private:
    // Between frames: the server's events wait for the next frame.
    void rest(std::uint64_t us) override {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }

    bool open() {
        if (dpy_) return true;
        if (tried_) return false;
        tried_ = true;
        XSetErrorHandler(on_x_error);
        x11::connection_opening(host());
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) {
            x11::connection_closed();
            const char* d = std::getenv("DISPLAY");
            reason_ = d && *d ? std::string("cannot open display ") + d : "DISPLAY is not set";
            return false;
        }
        x11::end_run_when_display_lost(DisplayString(dpy_), host());
        x11::watch_connection(ConnectionNumber(dpy_), host());
        g_x_error = false;
        if (own_window())
            make_saver_window();
        else
            window_ = options_.window_id ? static_cast<Window>(options_.window_id)
                                         : DefaultRootWindow(dpy_);
        // Events first, then the size: a resize in between is not missed.
        long events = StructureNotifyMask | ExposureMask;
        if (own_window()) events |= KeyPressMask | ButtonPressMask | PointerMotionMask;
        XSelectInput(dpy_, window_, events);
        XWindowAttributes attr{};
        const Status ok = XGetWindowAttributes(dpy_, window_, &attr);
        XSync(dpy_, False);
        if (!ok || g_x_error) {
            char id[32];
            std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
            reason_ = std::string("there is no X window ") + id;
            return fail();
        }
        visual_ = attr.visual;
        depth_ = attr.depth;
        if (!visual_ || (visual_->c_class != TrueColor && visual_->c_class != DirectColor)) {
            reason_ = "the window's visual is not TrueColor";
            return fail();
        }
        red_ = Channel(visual_->red_mask);
        green_ = Channel(visual_->green_mask);
        blue_ = Channel(visual_->blue_mask);
        format_ = present::PixelFormat::from_masks(static_cast<std::uint32_t>(visual_->red_mask),
                                                   static_cast<std::uint32_t>(visual_->green_mask),
                                                   static_cast<std::uint32_t>(visual_->blue_mask));
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        width_ = std::max(1, attr.width);
        height_ = std::max(1, attr.height);
        choose_shm();
        return true;
    }

    // The saver draws into a window of its own; the wallpaper into the root.
    bool own_window() const { return options_.saver && !options_.root && !options_.window_id; }

    // Over the whole screen, above every window (no window manager places
    // it), black until the first frame, without a cursor.
    void make_saver_window() {
        const int screen = DefaultScreen(dpy_);
        const Window root = RootWindow(dpy_, screen);
        static const char kBlank[1] = {0};
        const Pixmap blank = XCreateBitmapFromData(dpy_, root, kBlank, 1, 1);
        XColor black{};
        cursor_ = XCreatePixmapCursor(dpy_, blank, blank, &black, &black, 0, 0);
        XFreePixmap(dpy_, blank);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = BlackPixel(dpy_, screen);
        a.cursor = cursor_;
        window_ = XCreateWindow(dpy_, root, 0, 0, static_cast<unsigned>(DisplayWidth(dpy_, screen)),
                                static_cast<unsigned>(DisplayHeight(dpy_, screen)), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWCursor, &a);
        owned_ = window_;
        XStoreName(dpy_, window_, "Belvo");
        XClassHint hint{const_cast<char*>("belvo"), const_cast<char*>("Belvo")};
        XSetClassHint(dpy_, window_, &hint);
        XMapRaised(dpy_, window_);
        XSync(dpy_, False);
        grab();
    }

    // The keyboard and the pointer, both ours while the saver shows; a
    // client that holds either (a menu open) is waited out for a while.
    void grab() {
        if (!keyboard_grabbed_)
            keyboard_grabbed_ = XGrabKeyboard(dpy_, window_, True, GrabModeAsync, GrabModeAsync,
                                              CurrentTime) == GrabSuccess;
        if (!pointer_grabbed_)
            pointer_grabbed_ =
                XGrabPointer(dpy_, window_, True, ButtonPressMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, window_, cursor_,
                             CurrentTime) == GrabSuccess;
    }

    // The saver ends at the user's first sign after the grace.
    void user_input() {
        if (!own_window() || quit_posted_ || now_us() < kSaverGraceUs) return;
        quit_posted_ = true;
        host().post_quit();
    }

    void choose_shm() {
        int event = 0, error = 0;
        if (!no_shm_.empty())
            no_shm(no_shm_);  // as asked
        else if (!local_display(DisplayString(dpy_)))
            no_shm("the display is not local");
        else if (!XShmQueryExtension(dpy_) ||
                 !XQueryExtension(dpy_, "MIT-SHM", &g_shm_opcode, &event, &error))
            no_shm("the server has no MIT-SHM");
        else
            completion_ = XShmGetEventBase(dpy_) + ShmCompletion;
    }

    bool fail() {
        XCloseDisplay(dpy_);
        x11::connection_closed();
        dpy_ = nullptr;
        return false;
    }

    void close() {
        if (!dpy_) return;
        settle_puts();
        drop_image();
        if (gc_) XFreeGC(dpy_, gc_);
        gc_ = nullptr;
        if (owned_) XDestroyWindow(dpy_, owned_);
        if (cursor_) XFreeCursor(dpy_, cursor_);
        owned_ = 0;
        cursor_ = 0;
        XCloseDisplay(dpy_);
        x11::connection_closed();
        dpy_ = nullptr;
    }

    // The server has read every frame sent from shared memory.
    void settle_puts() {
        if (!busy_) return;
        XSync(dpy_, False);
        busy_ = false;
        busy_frames_ = 0;
    }

    void drop_image() {
        if (!image_) return;
        if (in_shm_) {
            XShmDetach(dpy_, &shm_);
            XSync(dpy_, False);
            shmdt(shm_.shmaddr);
            in_shm_ = false;
            busy_ = false;
        }
        image_->data = nullptr;  // the pixels are pixels_ or the segment
        XDestroyImage(image_);
        image_ = nullptr;
    }

    void no_shm(const std::string& why) {
        no_shm_ = why;
        if (stats_) std::fprintf(stderr, "x11: frames by XPutImage: %s\n", why.c_str());
    }

    // An image of w x h in a shared segment the server has attached.
    bool make_shm_image(int w, int h) {
        shm_ = {};
        XImage* im = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                                     &shm_, static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!im) {
            no_shm("XShmCreateImage failed");
            return false;
        }
        const auto bytes =
            static_cast<std::size_t>(im->bytes_per_line) * static_cast<std::size_t>(h);
        shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(im);
            no_shm(std::string("shmget: ") + std::strerror(errno));
            return false;
        }
        void* at = shmat(shm_.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            const int e = errno;
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            XDestroyImage(im);
            no_shm(std::string("shmat: ") + std::strerror(e));
            return false;
        }
        shm_.shmaddr = im->data = static_cast<char*>(at);
        shm_.readOnly = False;
        g_attach_error = false;
        XShmAttach(dpy_, &shm_);
        XSync(dpy_, False);
        // Gone once both sides let go of it, whatever ends the process.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (g_attach_error) {
            shmdt(at);
            im->data = nullptr;
            XDestroyImage(im);
            no_shm("the X server cannot attach our shared memory");
            return false;
        }
        if (stats_ && !said_shm_) std::fprintf(stderr, "x11: frames by MIT-SHM\n");
        said_shm_ = true;
        image_ = im;
        in_shm_ = true;
        return true;
    }

    bool make_image(int w, int h) {
        drop_image();
        if (!(no_shm_.empty() && make_shm_image(w, h))) {
            image_ = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
            if (!image_) return false;
            pixels_.assign(static_cast<std::size_t>(image_->bytes_per_line / 4) * h, 0);
            image_->data = reinterpret_cast<char*>(pixels_.data());
            // Our own words, in our own order: Xlib reorders them for the server.
            if (image_->bits_per_pixel == 32 && image_->byte_order != kNativeOrder) {
                image_->byte_order = kNativeOrder;
                XInitImage(image_);
            }
        }
        image_w_ = w;
        image_h_ = h;
        // 8-bit channels in 32-bit words of our order are written in place;
        // anything else goes through a copy of 32-bit pixels and XPutPixel.
        direct_ = format_ && image_->bits_per_pixel == 32 && image_->byte_order == kNativeOrder;
        present::Target& t = target_;
        if (direct_) {
            t = {image_->data, image_->bytes_per_line, w, h, *format_};
        } else {
            staging_.assign(static_cast<std::size_t>(w) * h, 0);
            t = {staging_.data(), w * 4, w, h, present::kXrgb8888};
        }
        presenter_.redraw();
        return true;
    }

    // The window's events: its size, its exposures, its end, and the
    // server's word that a frame from shared memory has been read.
    void take_events() {
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == completion_) {
                busy_ = false;
                busy_frames_ = 0;
            } else if (e.type == ConfigureNotify && e.xconfigure.window == window_) {
                width_ = std::max(1, e.xconfigure.width);
                height_ = std::max(1, e.xconfigure.height);
            } else if (e.type == Expose && e.xexpose.window == window_) {
                exposed_ =
                    unite(exposed_, {e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height});
            } else if (e.type == DestroyNotify && e.xdestroywindow.window == window_) {
                g_x_error = true;
            } else if (e.type == KeyPress || e.type == ButtonPress || e.type == MotionNotify) {
                user_input();
            }
        }
    }

    void frame(std::uint64_t now) override {
        next_frame_us_ = now + kFrameUs;
        if (!dpy_ || gone_) return;
        if (owned_ && (!keyboard_grabbed_ || !pointer_grabbed_) && now < kGrabForUs) grab();
        take_events();
        if (g_x_error) {
            gone_ = true;
            host().post_quit();
            return;
        }
        // The server still reads the last frame: the changes wait for the
        // next one (the presenter keeps them).
        if (busy_ && ++busy_frames_ < kMaxBusyFrames) return;
        // The notice's time is up: the picture comes back under it.
        if (text_.notice_ended(now)) presenter_.redraw();
        settle_puts();
        if (!image_ || width_ != image_w_ || height_ != image_h_) {
            if (!make_image(width_, height_)) return;
        }

        const Vga& vga = host().vga();
        const ShowSettings show = host().show();
        presenter_.set_source(show.area);
        presenter_.set_scaling(present::scaling_for(show, image_w_, image_h_));
        // The title screen, gone at once, is never shown.
        const bool showing = graphics_ && vga.display_on && host().phase() != Phase::TitleScreen;
        const present::Damage damage = presenter_.present(vga, showing, target_, now);
        sends_.assign(damage.begin(), damage.end());
        if (!exposed_.empty()) {
            const Rect e = intersect(exposed_, {0, 0, image_w_, image_h_});
            if (!e.empty()) sends_.push_back(e);
            exposed_ = {};
        }
        text_.draw(target_, !sends_.empty(), now, sends_);
        if (sends_.empty()) return;
        if (!direct_)
            for (const Rect& r : sends_) copy_out(r);
        if (in_shm_) {
            put_shared();
        } else {
            for (const Rect& r : sends_)
                XPutImage(dpy_, window_, gc_, image_, r.x, r.y, r.x, r.y,
                          static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
        }
        busy_ = in_shm_;
        XFlush(dpy_);
    }

    // The rectangles from shared memory in one request: their bounding box
    // through a clip of them (the server copies only those), asking to hear
    // back once read.
    void put_shared() {
        Rect box = sends_[0];
        for (const Rect& r : sends_) box = unite(box, r);
        if (sends_.size() == 1) {
            if (clipped_) XSetClipMask(dpy_, gc_, None);
            clipped_ = false;
        } else {
            clip_.clear();
            for (const Rect& r : sends_)
                clip_.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                                 static_cast<unsigned short>(r.w),
                                 static_cast<unsigned short>(r.h)});
            XSetClipRectangles(dpy_, gc_, 0, 0, clip_.data(), static_cast<int>(clip_.size()),
                               Unsorted);
            clipped_ = true;
        }
        XShmPutImage(dpy_, window_, gc_, image_, box.x, box.y, box.x, box.y,
                     static_cast<unsigned>(box.w), static_cast<unsigned>(box.h), True);
    }

    // 32-bit pixels of the copy into the image, in the visual's own layout.
    void copy_out(const Rect& r) {
        std::uint32_t last_rgb = 0;
        unsigned long last = pixel(0);
        for (int y = r.y; y < r.y + r.h; ++y) {
            const std::uint32_t* row = staging_.data() + static_cast<std::size_t>(y) * image_w_;
            for (int x = r.x; x < r.x + r.w; ++x) {
                const std::uint32_t rgb = row[x] & 0xFFFFFF;
                if (rgb != last_rgb) {
                    last_rgb = rgb;
                    last = pixel(rgb);
                }
                XPutPixel(image_, x, y, last);
            }
        }
    }

    unsigned long pixel(std::uint32_t rgb) const {
        return red_.place((rgb >> 16) & 0xFF) | green_.place((rgb >> 8) & 0xFF) |
               blue_.place(rgb & 0xFF);
    }

    DisplayOptions options_;
    std::string reason_;
    bool tried_ = false;
    bool graphics_ = false;
    bool gone_ = false;
    bool stats_ = false;

    Display* dpy_ = nullptr;
    Window window_ = 0;
    // The saver's own window, its blank cursor, its grabs.
    Window owned_ = 0;
    Cursor cursor_ = 0;
    bool keyboard_grabbed_ = false, pointer_grabbed_ = false;
    bool quit_posted_ = false;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    Channel red_{0}, green_{0}, blue_{0};
    std::optional<present::PixelFormat> format_;
    int width_ = 1, height_ = 1;  // the window's, as its events tell

    // What the window shows, on our side.
    XImage* image_ = nullptr;
    int image_w_ = 0, image_h_ = 0;
    std::vector<std::uint32_t> pixels_;   // a plain image's pixels
    std::vector<std::uint32_t> staging_;  // the presenter's output when not direct_
    bool direct_ = false;
    present::Target target_;
    present::Presenter presenter_;
    std::vector<Rect> sends_;
    std::vector<XRectangle> clip_;  // the GC's clip, when clipped_
    bool clipped_ = false;
    Rect exposed_;

    // Shared memory: why not (empty: try it), the segment, the event that
    // says the server has read it, a frame not yet read.
    std::string no_shm_;
    XShmSegmentInfo shm_{};
    bool in_shm_ = false;
    bool said_shm_ = false;
    int completion_ = -1;
    bool busy_ = false;
    int busy_frames_ = 0;

    // Text over the picture: the start-up notice, the frame rate (--fps).
    bool notice_started_ = false;
    present::SaverText text_;
};

}  // namespace

std::unique_ptr<Backend> make_screensaver_backend(const DisplayOptions& options) {
    return std::make_unique<ScreensaverBackend>(options);
}

}  // namespace platform
