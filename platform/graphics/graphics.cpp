// The BGI facade: classic int arguments in, the raster layer's drawing
// state and primitives underneath, one trace line per state-changing call
// and the drawing work charged to the pacing budget.
#include "platform/graphics/graphics.hpp"

#include <string>

#include "platform/bgi/marks.hpp"
#include "platform/bgi/raster.hpp"
#include "platform/bgi/vga.hpp"
#include "platform/core/core.hpp"
#include "platform/core/machine.hpp"
#include "platform/core/pacing.hpp"
#include "platform/core/script.hpp"
#include "platform/core/trace.hpp"
#include "platform/files/faults.hpp"

namespace bgi {

const bgi_driver EGAVGA_driver{"EGAVGA"};
// The number here is what registerbgifont hands back, and settextstyle takes the same number to
// select the font.
const bgi_font gothic_font{"GOTH", GOTHIC_FONT};

namespace {

using platform::pacing::Work;
namespace raster = platform::raster;

// The machine's graphics state, by the names this file uses.
constexpr platform::Machine::Graphics& g_graphics = platform::g_machine.graphics;
// These references are bound at compile time to parts of g_machine, so this file holds no drawing
// state of its own: whatever changes the machine's graphics state changes what the calls below
// see.
constexpr raster::DrawState& g_state = g_graphics.draw;
constexpr platform::Machine::Graphics::PixelClip& g_pclip = g_graphics.pclip;
constexpr int& g_result = g_graphics.result;
constexpr int& g_mode = g_graphics.mode;
// Stops the build if the machine's own constants drift from the BGI values stored in the same
// fields.
static_assert(platform::Machine::Graphics::kOk == grOk &&
              platform::Machine::Graphics::kVgaHi == VGAHI);

// Refreshes the precomputed clip that plot() tests. It must run after every change to the viewport
// or the clip flag. Sizes are stored less one: a clip rectangle 100 pixels wide from x 100 gives
// left 100 and w 99, the largest offset still inside.
void sync_clip() {
    const platform::Rect c = g_state.clip_rect();
    g_pclip.ox = static_cast<unsigned>(g_state.viewport.left());
    g_pclip.oy = static_cast<unsigned>(g_state.viewport.top());
    g_pclip.left = static_cast<unsigned>(c.left());
    g_pclip.top = static_cast<unsigned>(c.top());
    g_pclip.w = static_cast<unsigned>(c.w - 1);
    g_pclip.h = static_cast<unsigned>(c.h - 1);
}

constexpr int kMaxX = platform::Framebuffer::width - 1;
constexpr int kMaxY = platform::Framebuffer::height - 1;
constexpr int kMaxColor = 15;

platform::Framebuffer& fb() {
    return platform::vga().screen;
}
// Every call that writes the screen marks where.
platform::ScreenChanges& changes() {
    return platform::vga().changes;
}

void cost(Work work, std::uint32_t n) {
    platform::pacing::charge_call(work, n);
}

// Keeps the low four bits instead of refusing a value: 16 becomes 0, 17 becomes 1 and -1 becomes
// 15.
std::uint8_t color_of(int c) {
    return static_cast<std::uint8_t>(c & kMaxColor);
}

// Everything setgraphmode puts back: viewport, colours, write mode, styles,
// palette and border; then a black screen.
void reset_graphics() {
    // The fresh state has to be in place before sync_clip() reads it, or plot() would go on
    // clipping to the old viewport. The pixels are cleared directly, past the marking helpers, so
    // the whole screen is marked by hand.
    g_state = raster::DrawState{};
    sync_clip();
    g_state.color = kMaxColor;
    g_state.fill_color = kMaxColor;
    platform::Vga& v = platform::vga();
    v.palette = platform::kDefaultPalette;
    v.border = 0;
    v.screen.pixels.fill(0);
    v.changes.mark_all();
    v.mode = platform::VideoMode::Graphics;
}

bool begin_backend() {
    std::string err;
    // The script is told only after the backend has really started. The error text goes no
    // further; callers turn false into grNotDetected.
    if (!platform::backend().begin_graphics(err)) return false;
    platform::script::graphics_begun();
    return true;
}

}  // namespace

int registerbgidriver(const bgi_driver& driver) {
    (void)driver;
    if (platform::fault("registerbgidriver")) return grInvalidDriver;
    // A driver number that initgraph accepts as it is.
    return VGA;
}

int registerbgifont(const bgi_font& font) {
    if (platform::fault("registerbgifont")) return grInvalidFont;
    return font.number;
}

// Every check comes before reset_graphics(), so a refused call leaves the drawing state as it was.
// A failure code goes both to graphresult() and into *graphdriver, while *graphmode is written
// only on success. Null pointers count as DETECT and VGAHI.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver) {
    (void)pathtodriver;
    if (platform::trace::on()) platform::trace::emit("initgraph");
    const int driver = graphdriver ? *graphdriver : DETECT;
    int mode = graphmode ? *graphmode : VGAHI;
    auto fail = [&](int code) {
        g_result = code;
        if (graphdriver) *graphdriver = code;
    };
    if (driver != DETECT && driver != VGA) return fail(grInvalidDriver);
    // With DETECT the caller's mode does not matter: whatever *graphmode held is replaced before
    // the check below.
    if (driver == DETECT) mode = VGAHI;
    if (mode != VGAHI) return fail(grInvalidMode);
    const int code = platform::backend().display_code();
    if (code != 7 && code != 8) return fail(grNotDetected);
    if (platform::fault("initgraph")) return fail(grNotDetected);
    // Comes last because it is the step that starts something; after it nothing can fail, so no
    // path has to undo it.
    if (!begin_backend()) return fail(grNotDetected);
    reset_graphics();
    g_mode = VGAHI;
    g_result = grOk;
    if (graphdriver) *graphdriver = VGA;
    if (graphmode) *graphmode = VGAHI;
}

// Reading clears the code, so a second call in a row returns grOk and a caller needing the value
// twice must keep it. Drawing calls that succeed do not clear it: an error stays until it is read
// here or initgraph sets a new result.
int graphresult() {
    const int r = g_result;
    g_result = grOk;
    return r;
}

// The texts are string literals: they stay valid for the whole run and must not be freed.
const char* grapherrormsg(int errorcode) {
    switch (errorcode) {
        case grOk:
            return "No error";
        case grNoInitGraph:
            return "(BGI) graphics not installed";
        case grNotDetected:
            return "Graphics hardware not detected";
        case grFileNotFound:
            return "Device driver file not found";
        case grInvalidDriver:
            return "Invalid device driver file";
        case grNoLoadMem:
            return "Not enough memory to load driver";
        case grNoScanMem:
            return "Out of memory in scan fill";
        case grNoFloodMem:
            return "Out of memory in flood fill";
        case grFontNotFound:
            return "Font file not found";
        case grNoFontMem:
            return "Not enough memory to load font";
        case grInvalidMode:
            return "Invalid graphics mode for selected driver";
        case grError:
            return "Graphics error";
        case grIOerror:
            return "Graphics I/O error";
        case grInvalidFont:
            return "Invalid font file";
        case grInvalidFontNum:
            return "Invalid font number";
        case grInvalidDeviceNum:
            return "Invalid device number";
        case grInvalidVersion:
            return "Invalid File Version Number";
        default:
            return "Graphics error (unknown error code)";
    }
}

void closegraph() {
    if (platform::trace::on()) platform::trace::emit("closegraph");
    // The script hears of the end while the mode is still graphics and the backend still runs.
    // Pixels, colours and viewport are left alone here.
    platform::script::graphics_ending();
    platform::vga().mode = platform::VideoMode::Text;
    platform::backend().end_graphics();
}

// Does the same as closegraph apart from the trace line. setgraphmode leads back to graphics, with
// a reset state and a black screen.
void restorecrtmode() {
    if (platform::trace::on()) platform::trace::emit("restorecrtmode");
    platform::script::graphics_ending();
    platform::vga().mode = platform::VideoMode::Text;
    platform::backend().end_graphics();
}

void setgraphmode(int mode) {
    if (platform::trace::on()) platform::trace::emitf("setgraphmode %d", mode);
    if (mode != VGAHI) {
        g_result = grInvalidMode;
        return;
    }
    // Until the backend has started nothing is reset, so a failure keeps the old mode and drawing
    // state.
    if (!begin_backend()) {
        g_result = grNotDetected;
        return;
    }
    reset_graphics();
    g_mode = mode;
    // The reset blanks the whole screen, so it is charged like cleardevice.
    cost(Work::SpanPixel, platform::Framebuffer::width * platform::Framebuffer::height);
}

int getgraphmode() {
    return g_mode;
}

int getmaxx() {
    return kMaxX;
}
int getmaxy() {
    return kMaxY;
}
int getmaxcolor() {
    return kMaxColor;
}

void setviewport(int left, int top, int right, int bottom, int clip) {
    if (platform::trace::on())
        platform::trace::emitf("setviewport %d %d %d %d %d", left, top, right, bottom, clip);
    // Corners are inclusive screen coordinates: left equal to right is a viewport one pixel wide,
    // and right may be kMaxX but not one more. A refused call keeps the old viewport. plot()
    // relies on this check, since it does not test its index against the buffer.
    if (left < 0 || top < 0 || right > kMaxX || bottom > kMaxY || left > right || top > bottom) {
        g_result = grError;
        return;
    }
    g_state.viewport = platform::Rect::corners(left, top, right, bottom);
    g_state.clip = clip != 0;
    // Without this putpixel would still use the old clip, while the raster calls, which are given
    // g_state, would use the new one.
    sync_clip();
    platform::pacing::charge(Work::Call);
}

void getviewsettings(viewporttype* viewport) {
    if (!viewport) return;
    viewport->left = g_state.viewport.left();
    viewport->top = g_state.viewport.top();
    viewport->right = g_state.viewport.right();
    viewport->bottom = g_state.viewport.bottom();
    viewport->clip = g_state.clip ? 1 : 0;
}

void clearviewport() {
    if (platform::trace::on()) platform::trace::emit("clearviewport");
    // Marking and drawing are separate calls given the same state. Change the arguments of one and
    // the other must follow, or the marks no longer match the pixels written. The count returned
    // by the raster call is what gets charged.
    platform::marks::clear_viewport(changes(), g_state);
    cost(Work::SpanPixel, raster::clear_viewport(fb(), g_state));
}

void cleardevice() {
    if (platform::trace::on()) platform::trace::emit("cleardevice");
    // Clears the whole buffer whatever the viewport, and leaves the viewport as it is.
    fb().pixels.fill(0);
    changes().mark_all();
    cost(Work::SpanPixel, platform::Framebuffer::width * platform::Framebuffer::height);
}

void setcolor(int color) {
    if (platform::trace::on()) platform::trace::emitf("setcolor %d", color);
    g_state.color = color_of(color);
}

int getcolor() {
    return g_state.color;
}

void setwritemode(int mode) {
    if (platform::trace::on()) platform::trace::emitf("setwritemode %d", mode);
    // The range check also guards the cast below, so write_mode only ever takes a value between
    // COPY_PUT and NOT_PUT.
    if (mode < COPY_PUT || mode > NOT_PUT) {
        g_result = grError;
        return;
    }
    g_state.write_mode = static_cast<raster::WriteMode>(mode);
}

void setlinestyle(int linestyle, unsigned upattern, int thickness) {
    if (platform::trace::on())
        platform::trace::emitf("setlinestyle %d %u %d", linestyle, upattern, thickness);
    static constexpr std::uint16_t kStyles[] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};
    // Besides refusing unknown styles, this keeps linestyle within kStyles, which has no entry for
    // USERBIT_LINE. All three fields are set after the check, so a bad thickness does not leave
    // half a style behind.
    if (linestyle < SOLID_LINE || linestyle > USERBIT_LINE ||
        (thickness != NORM_WIDTH && thickness != THICK_WIDTH)) {
        g_result = grError;
        return;
    }
    g_state.line_style = linestyle;
    // upattern counts only for USERBIT_LINE and is cut to 16 bits: 0x1F0F0 becomes 0xF0F0.
    g_state.line_pattern =
        linestyle == USERBIT_LINE ? static_cast<std::uint16_t>(upattern) : kStyles[linestyle];
    g_state.thickness = thickness;
}

void setfillstyle(int pattern, int color) {
    if (platform::trace::on()) platform::trace::emitf("setfillstyle %d %d", pattern, color);
    // USER_FILL itself is refused too, not just the values beyond it.
    if (pattern < EMPTY_FILL || pattern >= USER_FILL) {
        g_result = grError;
        return;
    }
    g_state.fill = static_cast<raster::FillPattern>(pattern);
    // The rows are derived from the pattern, so the two must change together.
    g_state.fill_rows = raster::pattern_rows(g_state.fill);
    g_state.fill_color = color_of(color);
}

void line(int x1, int y1, int x2, int y2) {
    if (platform::trace::on()) platform::trace::emitf("line %d %d %d %d", x1, y1, x2, y2);
    platform::marks::line(changes(), g_state, x1, y1, x2, y2);
    cost(Work::PlotPixel, raster::draw_line(fb(), g_state, x1, y1, x2, y2));
}

void rectangle(int left, int top, int right, int bottom) {
    if (platform::trace::on())
        platform::trace::emitf("rectangle %d %d %d %d", left, top, right, bottom);
    platform::marks::rectangle(changes(), g_state, left, top, right, bottom);
    cost(Work::PlotPixel, raster::draw_rectangle(fb(), g_state, left, top, right, bottom));
}

void circle(int x, int y, int radius) {
    if (platform::trace::on()) platform::trace::emitf("circle %d %d %d", x, y, radius);
    platform::marks::circle(changes(), g_state, x, y, radius);
    cost(Work::PlotPixel, raster::draw_circle(fb(), g_state, x, y, radius));
}

void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius) {
    if (platform::trace::on())
        platform::trace::emitf("ellipse %d %d %d %d %d %d", x, y, stangle, endangle, xradius,
                               yradius);
    // The marks are given no angles, so a short arc is marked with the same arguments as the full
    // ellipse.
    platform::marks::ellipse(changes(), g_state, x, y, xradius, yradius);
    cost(Work::PlotPixel,
         raster::draw_ellipse(fb(), g_state, x, y, stangle, endangle, xradius, yradius));
}

// The one call made per pixel, hundreds of millions of times a second.
inline void plot(int x, int y, int color) {
    // Unsigned arithmetic wraps, so a negative x still lands right: -5 with a viewport origin of
    // 100 gives 95.
    const unsigned sx = static_cast<unsigned>(x) + g_pclip.ox;
    const unsigned sy = static_cast<unsigned>(y) + g_pclip.oy;
    // One comparison per axis tests both edges. With left 100 and w 99, sx 199 gives 99 and
    // passes, 200 gives 100 and fails, and 95 wraps to 4294967291 and fails as well.
    const bool inside = sx - g_pclip.left <= g_pclip.w && sy - g_pclip.top <= g_pclip.h;
    if (inside) {
        // The same row-major index serves the buffer and the mark, so it is worked out once.
        const unsigned at = sy * platform::Framebuffer::width + sx;
        fb().pixels[at] = color_of(color);
        changes().mark_pixel(at);
    }
    // A clipped pixel is still charged as a call, with no pixel drawn.
    platform::pacing::charge_call(Work::PlotPixel, inside ? 1 : 0);
}

[[gnu::noinline]] void traced_putpixel(int x, int y, int color) {
    platform::trace::emitf("putpixel %d %d %d", x, y, color);
    plot(x, y, color);
}

void putpixel(int x, int y, int color) {
    // The traced call is a tail call of its own, so the common path saves
    // no registers and makes no call.
    if (platform::trace::on()) [[unlikely]]
        return traced_putpixel(x, y, color);
    plot(x, y, color);
}

unsigned getpixel(int x, int y) {
    // Only the accounting differs while a copy to a file runs; the pixel returned is the same.
    if (platform::pacing::copying_to_file())
        platform::pacing::charge(Work::ReadPixel);
    else
        cost(Work::ReadPixel, 1);
    return raster::get_pixel(fb(), g_state, x, y);
}

void bar(int left, int top, int right, int bottom) {
    if (platform::trace::on()) platform::trace::emitf("bar %d %d %d %d", left, top, right, bottom);
    platform::marks::bar(changes(), g_state, left, top, right, bottom);
    cost(Work::SpanPixel, raster::fill_rect(fb(), g_state, left, top, right, bottom));
}

void fillpoly(int numpoints, const int* polypoints) {
    if (platform::trace::on()) {
        std::string s = "fillpoly " + std::to_string(numpoints);
        // The line is built before the arguments are checked, so a refused call is traced too.
        // With null points it holds just the count.
        for (int i = 0; polypoints && i < numpoints; ++i)
            s += " " + std::to_string(polypoints[2 * i]) + " " +
                 std::to_string(polypoints[2 * i + 1]);
        platform::trace::emit(s);
    }
    if (numpoints < 1 || !polypoints) {
        g_result = grError;
        return;
    }
    // The marks are made once, from the polygon's points; the outline loop below adds none of its
    // own.
    platform::marks::polygon(changes(), g_state, numpoints, polypoints);
    const std::uint32_t filled = raster::fill_polygon(fb(), g_state, numpoints, polypoints);
    // The outline goes over the fill, in the line style, always copied.
    raster::DrawState outline = g_state;
    // Only the local copy changes, so the mode chosen with setwritemode still holds for the next
    // call.
    outline.write_mode = raster::WriteMode::Copy;
    std::uint32_t drawn = 0;
    for (int i = 0; i < numpoints; ++i) {
        // The modulo closes the figure, so the first point need not be repeated: three points give
        // the edges 0-1, 1-2 and 2-0. A single point gives a line from it to itself.
        const int j = (i + 1) % numpoints;
        drawn += raster::draw_line(fb(), outline, polypoints[2 * i], polypoints[2 * i + 1],
                                   polypoints[2 * j], polypoints[2 * j + 1]);
    }
    cost(Work::SpanPixel, filled);
    // The fill has already gone through charge_call, so the outline adds its pixels without
    // counting a second call.
    if (drawn) platform::pacing::charge(Work::PlotPixel, drawn);
}

void floodfill(int x, int y, int border) {
    if (platform::trace::on()) platform::trace::emitf("floodfill %d %d %d", x, y, border);
    std::uint32_t reads = 0;
    const std::uint32_t n = raster::flood_fill(fb(), g_state, x, y, color_of(border), reads);
    // Marked after the drawing, unlike the other shapes, because the marks need the number of
    // pixels filled.
    platform::marks::flood_fill(changes(), g_state, x, y, n);
    cost(Work::SpanPixel, n);
    if (reads) platform::pacing::charge(Work::ReadPixel, reads);
}

void getpalette(palettetype* palette) {
    if (!palette) return;
    // The size is the number of entries, one more than the highest colour number.
    palette->size = MAXCOLORS + 1;
    const platform::Vga& v = platform::vga();
    for (int i = 0; i <= MAXCOLORS; ++i)
        palette->colors[i] = static_cast<signed char>(v.palette[static_cast<std::size_t>(i)]);
}

void setallpalette(const palettetype* palette) {
    if (platform::trace::on()) {
        std::string s = "setallpalette";
        // A null palette is traced as sixteen zeros, then refused below.
        for (int i = 0; i <= MAXCOLORS; ++i)
            s += " " + std::to_string(palette ? palette->colors[i] : 0);
        platform::trace::emit(s);
    }
    if (!palette) {
        g_result = grError;
        return;
    }
    platform::Vga& v = platform::vga();
    // All sixteen registers, whatever the size byte says: the trace line
    // shows sixteen and the hardware has sixteen.
    for (int i = 0; i <= MAXCOLORS; ++i) {
        // -1 leaves an entry as it is.
        if (palette->colors[i] == -1) continue;
        // Keeps six bits: 64 becomes 0 and -2 becomes 62.
        v.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(palette->colors[i] & 63);
    }
    // The border goes back to 0 whatever the palette holds. No pixel is touched, since the screen
    // stores colour numbers and not colours.
    v.border = 0;
    platform::pacing::charge(Work::Call);
}

unsigned imagesize(int left, int top, int right, int bottom) {
    return raster::image_size(left, top, right, bottom);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
    if (platform::trace::on())
        platform::trace::emitf("getimage %d %d %d %d", left, top, right, bottom);
    // No buffer size is passed, so bitmap must have room for what imagesize gives for the same
    // corners.
    const std::uint32_t n = raster::get_image(fb(), g_state, left, top, right, bottom,
                                              static_cast<std::uint8_t*>(bitmap));
    cost(Work::ReadPixel, n);
}

void putimage(int left, int top, const void* bitmap, int op) {
    if (platform::trace::on()) platform::trace::emitf("putimage %d %d %d", left, top, op);
    // Checked before anything is marked or drawn, so a refused call leaves no trace on the screen.
    if (op < COPY_PUT || op > NOT_PUT) {
        g_result = grError;
        return;
    }
    platform::marks::image(changes(), g_state, left, top, static_cast<const std::uint8_t*>(bitmap));
    // op holds for this call only and is handed over apart from the mode in g_state. The block
    // carries its own dimensions, so it should be one that getimage filled.
    cost(Work::SpanPixel,
         raster::put_image(fb(), g_state, left, top, static_cast<const std::uint8_t*>(bitmap),
                           static_cast<raster::WriteMode>(op)));
}

void settextstyle(int font, int direction, int charsize) {
    if (platform::trace::on())
        platform::trace::emitf("settextstyle %d %d %d", font, direction, charsize);
    // A bad font number changes nothing, not even the direction.
    if (font < DEFAULT_FONT || font > GOTHIC_FONT) {
        g_result = grInvalidFontNum;
        return;
    }
    g_state.direction =
        direction == VERT_DIR ? raster::Direction::Vertical : raster::Direction::Horizontal;
    if (font == TRIPLEX_FONT || font == SANS_SERIF_FONT) {
        // Not built in: the default font at size 1 stands in.
        g_result = grFontNotFound;
        // The call reports an error yet leaves a usable font, so text drawn afterwards still
        // appears, at size 1 whatever charsize asked for.
        g_state.font = raster::Font::Default;
        g_state.char_size = 1;
        return;
    }
    g_state.font = static_cast<raster::Font>(font);
    // Negative sizes become 1 and 12 becomes 10, but 0 is kept as 0.
    g_state.char_size = charsize < 0 ? 1 : charsize > 10 ? 10 : charsize;
}

void setusercharsize(int multx, int divx, int multy, int divy) {
    if (platform::trace::on())
        platform::trace::emitf("setusercharsize %d %d %d %d", multx, divx, multy, divy);
    // All four are checked before any is stored, so the factors stay a matching set and no divisor
    // is ever set to zero here.
    if (multx <= 0 || divx <= 0 || multy <= 0 || divy <= 0) {
        g_result = grError;
        return;
    }
    g_state.mult_x = multx, g_state.div_x = divx;
    g_state.mult_y = multy, g_state.div_y = divy;
}

void outtextxy(int x, int y, const char* textstring) {
    if (platform::trace::on())
        platform::trace::emit("outtextxy " + std::to_string(x) + " " + std::to_string(y) + " " +
                              platform::trace::quote(textstring));
    platform::marks::text(changes(), g_state, x, y, textstring);
    cost(Work::PlotPixel, raster::draw_text(fb(), g_state, x, y, textstring));
}

int textwidth(const char* textstring) {
    // Measures with the font, size and direction now in g_state, so settextstyle has to come
    // first. Measuring is neither traced nor charged.
    return raster::text_width(g_state, textstring);
}

int textheight(const char* textstring) {
    return raster::text_height(g_state, textstring);
}

}  // namespace bgi
