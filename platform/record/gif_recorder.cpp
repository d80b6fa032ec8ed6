#include "platform/record/gif_recorder.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files/faults.hpp"

namespace platform {
namespace {

constexpr std::uint64_t kUsPerKilosecond = 1000000000;  // fps_milli_ counts frames per 1000 s
constexpr std::uint64_t kMinDelayCs = 2;
// GIF delays are 16 bits; a picture that stays longer is shown by more
// frames of one pixel kept as it is.
constexpr std::uint64_t kMaxDelayCs = 65535;
constexpr std::uint64_t kDelayPieceCs = 65000;
// Colour tables have 32 entries: the 16 colours, then the index that
// leaves a pixel as the frame before showed it, and black.
constexpr int kTableSize = 32;
constexpr int kTableBits = 5;
constexpr std::uint8_t kKeep = 16;
constexpr int kTile = ScreenChanges::kTile;
static_assert(ScreenChanges::kCols < 64);

using u128 = unsigned __int128;

bool inside_screen(const Rect& r) {
    return r.x >= 0 && r.y >= 0 && !r.empty() && r.w <= Framebuffer::width - r.x &&
           r.h <= Framebuffer::height - r.y;
}

// The colours a monitor shows for the colour numbers: none in text mode
// or with the refresh off.
std::array<std::uint32_t, 16> shown_colours(const Vga& vga) {
    if (vga.mode != VideoMode::Graphics || !vga.display_on) return {};
    return palette_rgb(vga);
}

// A colour table for giflib; it copies what it is given.
struct Table {
    GifColorType colours[kTableSize] = {};
    ColorMapObject map{};
    explicit Table(const std::array<std::uint32_t, 16>& rgb) {
        for (int i = 0; i < 16; ++i) {
            colours[i].Red = static_cast<GifByteType>(rgb[i] >> 16);
            colours[i].Green = static_cast<GifByteType>(rgb[i] >> 8);
            colours[i].Blue = static_cast<GifByteType>(rgb[i]);
        }
        map.ColorCount = kTableSize;
        map.BitsPerPixel = kTableBits;
        map.Colors = colours;
    }
};

// same[n][o]: colour number n in the new colours shows as o did in the
// old ones. Colour numbers of one colour (the two-colour modes, a blanked
// display) look alike.
using Same = std::array<std::array<bool, 16>, 16>;
Same same_colours(const std::array<std::uint32_t, 16>& now,
                  const std::array<std::uint32_t, 16>& before) {
    Same same{};
    for (int n = 0; n < 16; ++n)
        for (int o = 0; o < 16; ++o) same[n][o] = now[n] == before[o];
    return same;
}

// True when no two colour numbers look alike and none changed colour: a
// pixel then changed when its number did.
bool plain(const Same& same) {
    for (int n = 0; n < 16; ++n)
        for (int o = 0; o < 16; ++o)
            if (same[n][o] != (n == o)) return false;
    return true;
}

// The first and the last of n pixels whose colour numbers differ (n when
// none does), eight at a time.
constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
static_assert(std::endian::native == std::endian::little);

int first_difference(const std::uint8_t* a, const std::uint8_t* b, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, a + x, 8);
        std::memcpy(&v, b + x, 8);
        if (const std::uint64_t d = (u ^ v) & kLowNibbles) return x + std::countr_zero(d) / 8;
    }
    for (; x < n; ++x)
        if ((a[x] ^ b[x]) & 15) return x;
    return n;
}

int last_difference(const std::uint8_t* a, const std::uint8_t* b, int n) {
    int x = n;
    for (; x >= 8; x -= 8) {
        std::uint64_t u, v;
        std::memcpy(&u, a + x - 8, 8);
        std::memcpy(&v, b + x - 8, 8);
        if (const std::uint64_t d = (u ^ v) & kLowNibbles) return x - 1 - std::countl_zero(d) / 8;
    }
    for (--x; x >= 0; --x)
        if ((a[x] ^ b[x]) & 15) return x;
    return n;
}

}  // namespace

std::string GifRecorder::check(const Options& o) {
    if (!(o.fps >= 0.1 && o.fps <= 50)) return "the frame rate must be 0.1 to 50 frames a second";
    if (!(o.speedup >= 1 && o.speedup <= 1000)) return "the speedup must be 1 to 1000";
    if (!inside_screen(o.source))
        return "the recorded rectangle must lie within the 640 x 480 screen";
    return {};
}

int GifRecorder::write_out(GifFileType* gif, const unsigned char* data, int size) {
    auto* sink = static_cast<Sink*>(gif->UserData);
    if (sink->discard || size <= 0) return size;
    if (!sink->file->write(data, static_cast<std::size_t>(size))) return 0;
    sink->stats->bytes += static_cast<std::uint64_t>(size);
    return size;
}

bool GifRecorder::start(const std::string& path, const Options& options,
                        const FileWriter::GiveUp& give_up, bool new_name) {
    abort();
    error_.clear();
    stats_ = {};
    const std::string bad = check(options);
    if (!bad.empty()) {
        error_ = "cannot record to " + path + ": " + bad;
        return false;
    }
    path_ = path;
    if (!(new_name ? file_.open_new(path) : file_.open(path, give_up))) {
        error_ = "cannot record to " + path + ": " + file_.reason();
        return false;
    }
    sink_ = {&file_, &stats_, false};
    int err = 0;
    gif_ = EGifOpen(&sink_, write_out, &err);
    if (!gif_) {
        file_.abort();
        const char* why = GifErrorString(err);
        error_ = "cannot record to " + path + ": " + (why ? why : "giflib failed");
        return false;
    }
    EGifSetGifVersion(gif_, true);

    source_ = options.source;
    width_ = source_.w;
    height_ = source_.h;
    fps_milli_ = static_cast<std::uint64_t>(std::llround(options.fps * 1000));
    speedup_milli_ = static_cast<std::uint64_t>(std::llround(options.speedup * 1000));
    last_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    pending_pixels_.assign(last_.size(), 0);
    guard_.reset();
    if (options.flash_guard) guard_ = std::make_unique<present::FlashGuard>(width_, height_);
    started_ = false;
    pending_ = false;
    next_slot_ = 0;
    next_due_us_ = 0;
    noted_ = {};
    unhinted_ = true;
    seen_ = 0;
    return true;
}

// Frame times, counted from the first sample.
std::uint64_t GifRecorder::slot_us(std::uint64_t slot) const {
    return static_cast<std::uint64_t>((u128{slot} * kUsPerKilosecond + fps_milli_ - 1) /
                                      fps_milli_);
}

std::uint64_t GifRecorder::slot_of(std::uint64_t elapsed_us) const {
    return static_cast<std::uint64_t>(u128{elapsed_us} * fps_milli_ / kUsPerKilosecond);
}

// Playing time in 1/100 s, rounded to the nearest: 1/100 s of playing is
// speedup x 10000 us of the clock.
std::uint64_t GifRecorder::cs_of(std::uint64_t elapsed_us) const {
    const u128 cs_us = u128{speedup_milli_} * 10;
    return static_cast<std::uint64_t>((u128{elapsed_us} + cs_us / 2) / cs_us);
}

// The first frame time that plays at cs or later (it starts the search at
// the clock time that rounds to cs).
std::uint64_t GifRecorder::first_slot_at_cs(std::uint64_t cs) const {
    const u128 cs_us = u128{speedup_milli_} * 10;
    std::uint64_t slot = cs == 0 ? 0 : slot_of(static_cast<std::uint64_t>(cs_us * cs - cs_us / 2));
    while (cs_of(slot_us(slot)) < cs) ++slot;
    while (slot > 0 && cs_of(slot_us(slot - 1)) >= cs) --slot;
    return slot;
}

void GifRecorder::schedule(std::uint64_t after_slot) {
    next_slot_ = std::max(after_slot + 1, min_slot_);
    const std::uint64_t at = slot_us(next_slot_);
    next_due_us_ = at > kNever - origin_us_ ? kNever - 1 : origin_us_ + at;
}

void GifRecorder::note(const DirtyHint& hint) {
    if (!gif_) return;
    for (const Rect& r : hint.rects) {
        const int l = std::max(r.left(), 0), t = std::max(r.top(), 0);
        const int rt = std::min(r.right(), Framebuffer::width - 1);
        const int b = std::min(r.bottom(), Framebuffer::height - 1);
        if (l > rt || t > b) continue;
        const int first = l / kTile, last = rt / kTile;
        const std::uint64_t cols = (~std::uint64_t{0} >> (63 - (last - first))) << first;
        for (int ty = t / kTile; ty <= b / kTile; ++ty)
            noted_[static_cast<std::size_t>(ty)] |= cols;
    }
}

void GifRecorder::note(const Tiles& tiles) {
    for (std::size_t ty = 0; ty < tiles.size(); ++ty) noted_[ty] |= tiles[ty];
}

void GifRecorder::capture(const Vga& vga, std::uint64_t now_us) {
    if (!gif_) return;
    if (!started_) {
        first_frame(vga, now_us);
        return;
    }
    const std::uint64_t elapsed = now_us > origin_us_ ? now_us - origin_us_ : 0;
    Colours shown = shown_colours(vga);
    // A frame the guard holds back: the frame times after it, up to now,
    // until one may show it; the changes wait in the hints.
    while (!guarded(vga, cs_of(slot_us(next_slot_)), shown)) {
        if (slot_us(next_slot_ + 1) > elapsed) {
            schedule(next_slot_);
            return;
        }
        ++next_slot_;
    }
    Rect r;
    if (changed(vga, shown, r)) {
        const std::uint64_t at_cs = cs_of(slot_us(next_slot_));
        if (!write_pending(at_cs - pending_cs_, shown)) return;
        hold(vga, r, shown, false);
        pending_cs_ = at_cs;
        min_slot_ = first_slot_at_cs(at_cs + kMinDelayCs);
    }
    schedule(slot_of(elapsed));
}

bool GifRecorder::guarded(const Vga& vga, std::uint64_t at_cs, Colours& shown) {
    if (!guard_) return true;
    if (shown == last_colours_) {
        // The screen as the file shows it so far: nothing to look at.
        bool same = true;
        const std::size_t w = static_cast<std::size_t>(width_);
        for (int y = 0; y < height_ && same; ++y)
            same = std::memcmp(vga.screen.row(y + source_.top()) + source_.left(),
                               last_.data() + static_cast<std::size_t>(y) * w, w) == 0;
        if (same) return true;
    }
    const present::FlashFrame next{vga.screen.row(source_.top()) + source_.left(),
                                   Framebuffer::width, shown};
    const present::FlashFrame kept{next.pixels, next.pitch, last_colours_};
    switch (guard_->choose(next, shown != last_colours_ ? &kept : nullptr, at_cs * 10000)) {
        case present::FlashChoice::Show:
            return true;
        case present::FlashChoice::KeepColours:
            shown = last_colours_;
            return true;
        case present::FlashChoice::Hold:
            break;
    }
    return false;
}

void GifRecorder::first_frame(const Vga& vga, std::uint64_t now_us) {
    origin_us_ = now_us;
    started_ = true;
    header_written_ = false;
    if (guard_) guard_->reset();
    Colours shown = shown_colours(vga);
    guarded(vga, 0, shown);
    hold(vga, {0, 0, width_, height_}, shown, true);
    noted_ = {};
    unhinted_ = false;
    pending_cs_ = 0;
    min_slot_ = first_slot_at_cs(kMinDelayCs);
    schedule(0);
}

// Written with the first frame, once the colours of the frame after it are
// known: a recording that begins black (in text mode, as the program
// starts) takes the first colours that show as its global table, so that
// frames need a table of their own only when the palette changes.
bool GifRecorder::write_header(const Colours& next) {
    const bool black = pending_colours_ == Colours{};
    global_ = black ? next : pending_colours_;
    const Table table(global_);
    static const unsigned char kLoopForever[3] = {1, 0, 0};
    if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, &table.map) == GIF_ERROR ||
        EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, kLoopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR)
        return fail_write();
    header_written_ = true;
    return true;
}

// Calls f(y, left, right) for the pixels of each row where this frame time
// looks, in source coordinates: every row whole, or in each row the runs
// of tiles noted, cut to the source and to columns left_most..right_most.
template <class F>
void GifRecorder::spans(int y, int left_most, int right_most, F&& f) const {
    if (looking_all_) {
        f(left_most, right_most);
        return;
    }
    const int sy = y + source_.top();
    std::uint64_t bits = looking_[static_cast<std::size_t>(sy / kTile)];
    while (bits) {
        const int a = std::countr_zero(bits);
        const int n = std::countr_one(bits >> a);
        bits &= ~std::uint64_t{0} << (a + n);
        const int l = std::max(a * kTile - source_.left(), left_most);
        const int r = std::min((a + n) * kTile - 1 - source_.left(), right_most);
        if (l <= r) f(l, r);
    }
}

bool GifRecorder::changed(const Vga& vga, const Colours& shown, Rect& out) {
    const bool recoloured = shown != last_colours_;
    looking_all_ = unhinted_ || recoloured;
    looking_ = noted_;
    noted_ = {};
    unhinted_ = false;

    // A pixel changed if it shows another colour.
    const Same same = same_colours(shown, last_colours_);
    const bool by_number = plain(same);
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* a = vga.screen.row(y + source_.top()) + source_.left();
        const std::uint8_t* b =
            last_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        spans(y, 0, width_ - 1, [&](int x0, int x1) {
            int l = x0, r = x1;
            if (by_number) {
                const int n = x1 - x0 + 1;
                l = x0 + first_difference(a + x0, b + x0, n);
                if (l > x1) return;
                r = x0 + last_difference(a + x0, b + x0, n);
            } else {
                // Most rows of most frames are as they were.
                if (!recoloured &&
                    std::memcmp(a + x0, b + x0, static_cast<std::size_t>(x1 - x0 + 1)) == 0)
                    return;
                while (l <= x1 && same[a[l] & 15][b[l] & 15]) ++l;
                if (l > x1) return;
                while (same[a[r] & 15][b[r] & 15]) --r;
            }
            left = std::min(left, l);
            right = std::max(right, r);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        });
    }
    if (right < 0) {
        // Nothing shows otherwise, but the colours have changed all the same.
        if (recoloured) adopt(vga, {}, shown);
        return false;
    }
    out = Rect::corners(left, top, right, bottom);
    return true;
}

// last_ with last_colours_ is what a viewer of the file sees. New colours
// take every colour number of the screen: a pixel whose number changed
// without a change of colour (outside r) would otherwise show in the new
// colour of its old number.
void GifRecorder::adopt(const Vga& vga, const Rect& r, const Colours& shown) {
    const Rect c = shown != last_colours_ ? Rect{0, 0, width_, height_} : r;
    const std::size_t n = static_cast<std::size_t>(c.w);
    for (int y = c.top(); y <= c.bottom(); ++y)
        std::memcpy(last_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                        c.left(),
                    vga.screen.row(y + source_.top()) + source_.left() + c.left(), n);
    last_colours_ = shown;
}

// The frame of rectangle r: its changed pixels, the others kept as they
// show (long runs of one index, which cost almost nothing to the encoder).
void GifRecorder::hold(const Vga& vga, const Rect& r, const Colours& shown, bool whole) {
    const Same same = same_colours(shown, last_colours_);
    const bool recoloured = shown != last_colours_;
    const bool by_number = plain(same);
    const int w = r.w;
    std::uint8_t* out = pending_pixels_.data();
    for (int y = r.top(); y <= r.bottom(); ++y, out += w) {
        const std::uint8_t* a = vga.screen.row(y + source_.top()) + source_.left();
        const std::uint8_t* b =
            last_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const auto take = [&](int x0, int x1) {
            std::uint8_t* o = out + (x0 - r.left());
            const int n = x1 - x0 + 1;
            const std::uint8_t* an = a + x0;
            const std::uint8_t* bn = b + x0;
            if (whole) {
                for (int x = 0; x < n; ++x) o[x] = an[x] & 15;
            } else if (by_number) {
                for (int x = 0; x < n; ++x)
                    o[x] =
                        ((an[x] ^ bn[x]) & 15) != 0 ? static_cast<std::uint8_t>(an[x] & 15) : kKeep;
            } else {
                for (int x = 0; x < n; ++x) {
                    const std::uint8_t c = an[x] & 15;
                    o[x] = same[c][bn[x] & 15] ? kKeep : c;
                }
            }
        };
        if (whole || looking_all_) {
            if (!whole && !recoloured &&
                std::memcmp(a + r.left(), b + r.left(), static_cast<std::size_t>(w)) == 0)
                std::memset(out, kKeep, static_cast<std::size_t>(w));
            else
                take(r.left(), r.right());
        } else {
            // Outside the tiles noted nothing changed.
            std::memset(out, kKeep, static_cast<std::size_t>(w));
            spans(y, r.left(), r.right(), take);
        }
    }
    pending_ = true;
    pending_rect_ = r;
    pending_colours_ = shown;
    adopt(vga, r, shown);
}

// The frame held takes in what changed since (rectangle r): it then shows
// the screen as it stands, from the time it was to show.
void GifRecorder::merge(const Vga& vga, const Rect& r, const Colours& shown) {
    const Rect was = pending_rect_;
    const int was_w = was.w;
    const std::vector<std::uint8_t> before(
        pending_pixels_.begin(),
        pending_pixels_.begin() + static_cast<std::ptrdiff_t>(was_w) * was.h);
    const Rect u = unite(was, r);
    const Same same = same_colours(shown, last_colours_);
    const int w = u.w;
    std::uint8_t* out = pending_pixels_.data();
    for (int y = u.top(); y <= u.bottom(); ++y, out += w) {
        const std::uint8_t* a = vga.screen.row(y + source_.top()) + source_.left() + u.left();
        const std::uint8_t* b = last_.data() +
                                static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                u.left();
        for (int x = 0; x < w; ++x) {
            const int sx = u.left() + x;
            const bool held =
                sx >= was.left() && sx <= was.right() && y >= was.top() && y <= was.bottom() &&
                before[static_cast<std::size_t>((y - was.top()) * was_w + (sx - was.left()))] !=
                    kKeep;
            const std::uint8_t n = a[x] & 15;
            out[x] = held || !same[n][b[x] & 15] ? n : kKeep;
        }
    }
    pending_rect_ = u;
    pending_colours_ = shown;
    adopt(vga, r, shown);
}

bool GifRecorder::write_pending(std::uint64_t delay_cs, const Colours& next) {
    if (!pending_) return true;
    if (!header_written_ && !write_header(next)) return false;
    pending_ = false;
    std::uint64_t piece = delay_cs > kMaxDelayCs ? kDelayPieceCs : delay_cs;
    if (!write_frame(pending_rect_, pending_pixels_.data(), pending_colours_,
                     static_cast<unsigned>(piece)))
        return false;
    // The rest of a long still picture: frames of one pixel kept as it is.
    static const std::uint8_t keep[1] = {kKeep};
    for (delay_cs -= piece; delay_cs > 0; delay_cs -= piece) {
        piece = delay_cs > kMaxDelayCs ? kDelayPieceCs : delay_cs;
        if (!write_frame({0, 0, 1, 1}, keep, global_, static_cast<unsigned>(piece))) return false;
    }
    return true;
}

bool GifRecorder::write_frame(const Rect& r, const std::uint8_t* pixels, const Colours& colours,
                              unsigned delay_cs) {
    if (platform::fault("record")) {
        fail(std::strerror(EIO));
        return false;
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(delay_cs);
    gcb.TransparentColor = kKeep;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);

    const bool local = colours != global_;
    const Table table(colours);
    // giflib 5.2 forgets, without freeing it, the copy it keeps of the
    // last local table when a frame has none.
    if (!local && gif_->Image.ColorMap) {
        GifFreeMapObject(gif_->Image.ColorMap);
        gif_->Image.ColorMap = nullptr;
    }
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR ||
        EGifPutImageDesc(gif_, r.x, r.y, r.w, r.h, false, local ? &table.map : nullptr) ==
            GIF_ERROR)
        return fail_write();
    // The compressed pixels in giflib's sub-blocks, then the empty one.
    lzw_.encode(kTableBits, pixels, static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h),
                code_);
    for (std::size_t at = 0; at < code_.size(); at += std::size_t{code_[at]} + 1)
        if ((at == 0 ? EGifPutCode(gif_, kTableBits, &code_[at])
                     : EGifPutCodeNext(gif_, &code_[at])) == GIF_ERROR)
            return fail_write();
    if (EGifPutCodeNext(gif_, nullptr) == GIF_ERROR) return fail_write();
    ++stats_.frames;
    return true;
}

bool GifRecorder::fail_write() {
    if (file_.error() != 0) return fail(file_.reason());
    const char* why = gif_ ? GifErrorString(gif_->Error) : nullptr;
    return fail(why ? why : "giflib failed");
}

bool GifRecorder::fail(const std::string& what) {
    if (error_.empty()) error_ = "recording to " + path_ + " stopped: " + what;
    abort();
    return false;
}

void GifRecorder::close_gif() {
    if (!gif_) return;
    sink_.discard = true;
    int err = 0;
    EGifCloseFile(gif_, &err);
    gif_ = nullptr;
}

void GifRecorder::abort() {
    close_gif();
    file_.abort();
    started_ = false;
    pending_ = false;
    next_due_us_ = kNever;
}

bool GifRecorder::finish(const Vga& vga, std::uint64_t now_us) {
    if (!gif_) return false;
    unhinted_ = true;
    if (!started_) {
        first_frame(vga, now_us);
        if (!gif_) return false;
    } else {
        const std::uint64_t end_cs = cs_of(now_us > origin_us_ ? now_us - origin_us_ : 0);
        const Colours shown = shown_colours(vga);
        Rect r;
        if (changed(vga, shown, r)) {
            if (end_cs >= pending_cs_ + kMinDelayCs) {
                if (!write_pending(end_cs - pending_cs_, shown)) return false;
                hold(vga, r, shown, false);
                pending_cs_ = end_cs;
            } else {
                // Too close to the frame before to show on its own: that
                // frame shows the screen as it ends.
                merge(vga, r, shown);
            }
        }
    }
    const std::uint64_t end_cs =
        std::max(cs_of(now_us > origin_us_ ? now_us - origin_us_ : 0), pending_cs_ + kMinDelayCs);
    if (!write_pending(end_cs - pending_cs_, pending_colours_)) return false;

    // The trailer goes through the writer, which keeps the first failure.
    int err = 0;
    const int closed = EGifCloseFile(gif_, &err);
    gif_ = nullptr;
    if (file_.error() != 0) return fail(file_.reason());
    if (closed == GIF_ERROR) {
        const char* why = GifErrorString(err);
        return fail(why ? why : "giflib failed");
    }
    if (!file_.commit()) return fail(file_.reason());
    next_due_us_ = kNever;
    started_ = false;
    return true;
}

std::string GifRecorder::take_error() {
    std::string e;
    e.swap(error_);
    return e;
}

}  // namespace platform
