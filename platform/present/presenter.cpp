#include "platform/present/presenter.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/present/flash.hpp"
#include "platform/present/scaler.hpp"

namespace platform::present {
namespace {

// More rectangles than this in one frame are merged into fewer, larger ones.
constexpr std::size_t kMaxRects = 64;

constexpr int kTile = ScreenChanges::kTile;

long long area(const Rect& r) {
    return static_cast<long long>(r.w) * r.h;
}

std::uint32_t* row_of(const Target& out, int y) {
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out.pixels) +
                                            static_cast<std::ptrdiff_t>(y) * out.pitch);
}

void fill(const Target& out, const Rect& r, std::uint32_t pixel) {
    for (int y = r.y; y < r.y + r.h; ++y) std::fill_n(row_of(out, y) + r.x, r.w, pixel);
}

// `outer` but for `inner` (inside it).
void fill_around(const Target& out, const Rect& outer, const Rect& inner, std::uint32_t pixel) {
    const int ox1 = outer.x + outer.w, oy1 = outer.y + outer.h;
    const int ix1 = inner.x + inner.w, iy1 = inner.y + inner.h;
    fill(out, {outer.x, outer.y, outer.w, inner.y - outer.y}, pixel);
    fill(out, {outer.x, iy1, outer.w, oy1 - iy1}, pixel);
    fill(out, {outer.x, inner.y, inner.x - outer.x, inner.h}, pixel);
    fill(out, {ix1, inner.y, ox1 - ix1, inner.h}, pixel);
}

// Runs of one row after another as rectangles: a run joins the rectangle
// reaching down to the row above it when that covers the same columns, and
// opens one of its own otherwise.
class Runs {
  public:
    explicit Runs(std::vector<Rect>& out) : out_(out) { out_.clear(); }
    // False, and nothing added, when a new rectangle would be one past `most`.
    bool add(const Rect& r, std::size_t most = SIZE_MAX) {
        const auto same = std::find_if(open_.begin(), open_.end(), [&](std::size_t i) {
            return out_[i].x == r.x && out_[i].w == r.w;
        });
        if (same != open_.end()) {
            out_[*same].h += r.h;
            next_.push_back(*same);
            return true;
        }
        if (out_.size() >= most) return false;
        next_.push_back(out_.size());
        out_.push_back(r);
        return true;
    }
    // The row's runs are those the next row may join.
    void next_row() {
        open_.swap(next_);
        next_.clear();
    }
    // A gap between rows: nothing reaches down past it.
    void gap() {
        open_.clear();
        next_.clear();
    }

  private:
    std::vector<Rect>& out_;
    std::vector<std::size_t> open_, next_;  // rectangles reaching down to this row, the next
};

// Changed tiles as rectangles of the source, in source pixels relative to
// it: runs along each tile row, a run joined to the one above it when both
// cover the same columns. Coarse: one run a tile row.
void areas(const ScreenChanges::Tiles& tiles, const Rect& source, bool coarse,
           std::vector<Rect>& out) {
    Runs runs(out);
    const int tx0 = source.x / kTile, tx1 = (source.x + source.w - 1) / kTile;
    const int ty0 = source.y / kTile, ty1 = (source.y + source.h - 1) / kTile;
    const auto span = [](int a, int b) {  // bits a .. b - 1
        return (b >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1) &
               ~((std::uint64_t{1} << a) - 1);
    };
    for (int ty = ty0; ty <= ty1; ++ty) {
        std::uint64_t bits = tiles[static_cast<std::size_t>(ty)] & span(tx0, tx1 + 1);
        if (coarse && bits) bits = span(std::countr_zero(bits), 64 - std::countl_zero(bits));
        const int y0 = std::max(ty * kTile, source.y);
        const int y1 = std::min(ty * kTile + kTile, source.y + source.h);
        while (bits) {
            const int a = std::countr_zero(bits);
            const int b = a + std::countr_one(bits >> a);
            bits &= ~span(a, b);
            const int x0 = std::max(a * kTile, source.x);
            const int x1 = std::min(b * kTile, source.x + source.w);
            runs.add({x0 - source.x, y0 - source.y, x1 - x0, y1 - y0});
        }
        runs.next_row();
    }
}

// Marks the tiles where a pixel has one of the colour numbers in `colours`
// (bit n for number n).
void mark_colours(const Framebuffer& screen, std::uint16_t colours, ScreenChanges::Tiles& tiles) {
    if (!colours) return;
    bool in[256] = {};
    for (int n = 0; n < 256; ++n) in[n] = (colours >> (n & 15)) & 1;
    constexpr int kTile = ScreenChanges::kTile;
    for (int ty = 0; ty < ScreenChanges::kRows; ++ty) {
        std::uint64_t& row_bits = tiles[static_cast<std::size_t>(ty)];
        for (int tx = 0; tx < ScreenChanges::kCols; ++tx) {
            const std::uint64_t bit = std::uint64_t{1} << tx;
            if (row_bits & bit) continue;
            bool found = false;
            for (int y = ty * kTile; y < (ty + 1) * kTile && !found; ++y) {
                const std::uint8_t* p = screen.row(y) + tx * kTile;
                for (int x = 0; x < kTile; ++x) found |= in[p[x]];
            }
            if (found) row_bits |= bit;
        }
    }
}

// Blocks of this many source pixels a side, within the tiles.
constexpr int kBlock = 4;
constexpr int kBlockCols = ScreenChanges::kWidth / kBlock;
constexpr int kBlockRows = ScreenChanges::kHeight / kBlock;
constexpr int kBlocksPerTile = kTile / kBlock;
static_assert(ScreenChanges::kCols < 64, "a tile row's bits and one past them fit a word");
// More block rectangles than this and the frame takes its tiles' instead.
constexpr std::size_t kMaxBlockRects = 384;

// The blocks of the marked tiles in which `screen` differs from `shown`
// (or shows a colour number in `colours`, bit n for number n), each block
// a byte of `blocks` (kBlockCols a row, all 0 but in the marked tiles'
// rows); the marked tiles of `shown` take the screen's pixels.
void changed_blocks(const Framebuffer& screen, const ScreenChanges::Tiles& tiles,
                    std::uint16_t colours, std::uint8_t* shown, std::uint8_t* blocks) {
    bool in[256] = {};
    for (int n = 0; n < 256; ++n) in[n] = (colours >> (n & 15)) & 1;
    for (int ty = 0; ty < ScreenChanges::kRows; ++ty) {
        for (std::uint64_t bits = tiles[static_cast<std::size_t>(ty)]; bits; bits &= bits - 1) {
            const int tx = std::countr_zero(bits);
            for (int y = ty * kTile; y < (ty + 1) * kTile; ++y) {
                const std::uint8_t* now = screen.row(y) + tx * kTile;
                std::uint8_t* was =
                    shown + static_cast<std::ptrdiff_t>(y) * Framebuffer::width + tx * kTile;
                std::uint8_t* row = blocks + (y / kBlock) * kBlockCols + tx * kBlocksPerTile;
                std::uint32_t a[kBlocksPerTile], b[kBlocksPerTile];
                std::memcpy(a, now, kTile);
                std::memcpy(b, was, kTile);
                for (int j = 0; j < kBlocksPerTile; ++j) row[j] |= a[j] != b[j];
                if (colours)
                    for (int x = 0; x < kTile; ++x) row[x / kBlock] |= in[now[x]];
                std::memcpy(was, now, kTile);
            }
        }
    }
}

// The changed blocks within `source` as rectangles of it (relative to it),
// as areas() makes them of tiles; false (and `out` left unfinished) past
// `most` of them. Only the marked tiles' rows are looked at; `blocks` is
// left all 0.
bool block_areas(std::uint8_t* blocks, const ScreenChanges::Tiles& tiles, const Rect& source,
                 std::size_t most, std::vector<Rect>& out) {
    Runs runs(out);
    const int bx0 = source.x / kBlock, bx1 = (source.x + source.w - 1) / kBlock;
    const int by0 = source.y / kBlock, by1 = (source.y + source.h - 1) / kBlock;
    bool within = true;
    for (int ty = 0; ty < ScreenChanges::kRows; ++ty) {
        if (!tiles[static_cast<std::size_t>(ty)]) {
            runs.gap();
            continue;
        }
        for (int by = ty * kBlocksPerTile; by < (ty + 1) * kBlocksPerTile; ++by) {
            std::uint8_t* row = blocks + by * kBlockCols;
            const int y0 = std::max(by * kBlock, source.y);
            const int y1 = std::min(by * kBlock + kBlock, source.y + source.h);
            // Only the blocks of the marked tiles can be set: each run of
            // marked tiles, left to right.
            for (std::uint64_t bits = tiles[static_cast<std::size_t>(ty)]; bits;) {
                const int ta = std::countr_zero(bits);
                const int tb = ta + std::countr_one(bits >> ta);
                bits &= ~((std::uint64_t{1} << tb) - 1);
                const int end = std::min(tb * kBlocksPerTile, bx1 + 1);
                for (int a = std::max(ta * kBlocksPerTile, bx0);
                     within && by >= by0 && by <= by1 && a < end;) {
                    if (!row[a]) {
                        ++a;
                        continue;
                    }
                    int b = a + 1;
                    while (b < end && row[b]) ++b;
                    const int x0 = std::max(a * kBlock, source.x);
                    const int x1 = std::min(b * kBlock, source.x + source.w);
                    a = b;
                    within = runs.add({x0 - source.x, y0 - source.y, x1 - x0, y1 - y0}, most);
                }
                std::fill(row + ta * kBlocksPerTile, row + tb * kBlocksPerTile, std::uint8_t{0});
            }
            runs.next_row();
        }
    }
    return within;
}

}  // namespace

struct Presenter::State {
    Scaling scaling;
    Rect source;
    bool whole = true;
    std::uint64_t seen = 0;

    // What the output shows.
    Target shown;
    bool lit = false;
    std::array<std::uint8_t, 16> palette{};
    std::uint8_t border = 0;
    bool laid_out = false;
    Scaling fitted_scaling = Scaling::Sharp;
    Rect fitted_source;
    Fit fit;
    Scaler scaler;
    std::uint32_t lut[16] = {};

    std::vector<Rect> areas;
    std::vector<Rect> damage;

    // Exact changes: the screen's colour numbers as the output shows them
    // (valid since the last whole lit frame), the changed blocks.
    bool exact = false;
    std::vector<std::uint8_t> shown_numbers;
    std::vector<std::uint8_t> blocks;

    // The flash guard, over the source rectangle; the colours it last let
    // show (black where nothing is lit) and the changes it holds.
    bool guard_on = true;
    std::unique_ptr<FlashGuard> guard;
    Rect guarded_source;
    std::array<std::uint32_t, 16> guard_rgb{};
    ScreenChanges::Tiles held{};
    bool holding = false;
    std::vector<FlashArea> flash_areas;
};

Presenter::Presenter(Scaling scaling, const Rect& source) : s_(std::make_unique<State>()) {
    s_->scaling = scaling;
    set_source(source);
}
Presenter::~Presenter() = default;
Presenter::Presenter(Presenter&&) noexcept = default;
Presenter& Presenter::operator=(Presenter&&) noexcept = default;

void Presenter::set_scaling(Scaling scaling) {
    s_->scaling = scaling;
}

void Presenter::set_source(const Rect& source) {
    const Rect r = intersect(source, kWholeScreen);
    s_->source = r.empty() ? kWholeScreen : r;
}

void Presenter::redraw() {
    s_->whole = true;
}

void Presenter::set_flash_guard(bool on) {
    s_->guard_on = on;
    if (!on) s_->guard.reset();
}

void Presenter::set_exact_changes(bool on) {
    if (on == s_->exact) return;
    s_->exact = on;
    s_->whole = true;
    if (on) {
        s_->shown_numbers.assign(static_cast<std::size_t>(Framebuffer::width) * Framebuffer::height,
                                 0);
        s_->blocks.assign(static_cast<std::size_t>(kBlockCols) * kBlockRows, 0);
    } else {
        s_->shown_numbers = {};
        s_->blocks = {};
    }
}

bool Presenter::holding() const {
    return s_->holding;
}

std::uint64_t Presenter::held_until() const {
    return s_->guard ? s_->guard->held_until() : 0;
}

const Fit& Presenter::last_fit() const {
    return s_->fit;
}

Damage Presenter::present(const Vga& vga, bool showing, const Target& out) {
    return present_at(vga, showing, out, nullptr);
}

Damage Presenter::present(const Vga& vga, bool showing, const Target& out,
                          std::uint64_t shown_at_us) {
    return present_at(vga, showing, out, &shown_at_us);
}

Damage Presenter::present_at(const Vga& vga, bool showing, const Target& out,
                             const std::uint64_t* shown_at_us) {
    State& s = *s_;
    s.damage.clear();
    ScreenChanges::Tiles tiles = vga.changes.take(s.seen);
    for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i] |= s.held[i];
    s.held = {};
    s.holding = false;
    if (!out.pixels || out.w <= 0 || out.h <= 0) {
        s.whole = true;
        return {};
    }
    bool lit = showing && vga.mode == VideoMode::Graphics && vga.display_on;
    const bool resized = out.w != s.shown.w || out.h != s.shown.h;
    const bool relaid =
        !s.laid_out || resized || s.scaling != s.fitted_scaling || s.source != s.fitted_source;
    const bool renewed = s.whole || relaid || out.pixels != s.shown.pixels ||
                         out.pitch != s.shown.pitch || out.format != s.shown.format;
    std::array<std::uint8_t, 16> palette = vga.palette;
    std::uint8_t border = vga.border;
    switch (guard(vga, lit, tiles, renewed, shown_at_us)) {
        case FlashChoice::Show:
            break;
        case FlashChoice::KeepColours:
            lit = s.lit;
            palette = s.palette;
            border = s.border;
            s.holding = true;
            break;
        case FlashChoice::Hold:
            s.held = tiles;
            s.holding = true;
            return {};
    }
    const bool whole = renewed || lit != s.lit || (lit && border != s.border);
    const bool recoloured = lit && !whole && palette != s.palette;
    std::uint16_t changed = 0;
    if (recoloured) {
        // Only colours changed: the tiles that show one are drawn again.
        for (std::size_t i = 0; i < 16; ++i)
            if ((palette[i] & 63) != (s.palette[i] & 63)) changed |= std::uint16_t(1u << i);
        mark_colours(vga.screen, changed, tiles);
    }
    s.whole = false;
    s.shown = out;
    s.lit = lit;
    s.palette = palette;
    s.border = border;
    if (relaid) {
        s.fit = fit(out.w, out.h, s.source, s.scaling);
        s.scaler.build(s.fit, s.source, s.scaling);
        s.fitted_scaling = s.scaling;
        s.fitted_source = s.source;
        s.laid_out = true;
    }
    const Rect all{0, 0, out.w, out.h};
    const Rect& pic = s.fit.picture;
    if (whole) {
        const std::uint32_t black = out.format.pixel(0);
        if (!lit) {
            fill(out, all, black);
        } else {
            for (int i = 0; i < 16; ++i)
                s.lut[i] = out.format.pixel(ega_to_rgb(palette[static_cast<std::size_t>(i)] & 63));
            fill_around(out, all, s.fit.band, black);
            fill_around(out, s.fit.band, pic, out.format.pixel(ega_to_rgb(border & 63)));
            auto* origin = reinterpret_cast<std::uint8_t*>(row_of(out, pic.y) + pic.x);
            s.scaler.convert(vga.screen, s.lut, origin, out.pitch, {0, 0, pic.w, pic.h});
            if (s.exact)
                std::copy_n(vga.screen.pixels.data(), s.shown_numbers.size(),
                            s.shown_numbers.data());
        }
        s.damage.push_back(all);
        return s.damage;
    }
    if (!lit) return {};
    if (recoloured)
        for (int i = 0; i < 16; ++i)
            s.lut[i] = out.format.pixel(ega_to_rgb(palette[static_cast<std::size_t>(i)] & 63));

    bool exact = false;
    if (s.exact) {
        // What the output shows is known: a frame after a black one is whole.
        changed_blocks(vga.screen, tiles, changed, s.shown_numbers.data(), s.blocks.data());
        exact = block_areas(s.blocks.data(), tiles, s.source, kMaxBlockRects, s.areas);
    }
    if (!exact) areas(tiles, s.source, false, s.areas);
    if (!exact && s.areas.size() > kMaxRects) areas(tiles, s.source, true, s.areas);
    // Still too many: join the neighbours (in the list) that waste the least.
    while (!exact && s.areas.size() > kMaxRects) {
        std::size_t best = 0;
        long long waste = -1;
        for (std::size_t i = 0; i + 1 < s.areas.size(); ++i) {
            const long long w =
                area(unite(s.areas[i], s.areas[i + 1])) - area(s.areas[i]) - area(s.areas[i + 1]);
            if (waste < 0 || w < waste) best = i, waste = w;
        }
        s.areas[best] = unite(s.areas[best], s.areas[best + 1]);
        s.areas.erase(s.areas.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    auto* origin = reinterpret_cast<std::uint8_t*>(row_of(out, pic.y) + pic.x);
    for (const Rect& a : s.areas) {
        // Every output pixel that reads a changed source pixel, seams included.
        const auto [x0, x1] = s.scaler.x().reach(a.x, a.x + a.w - 1);
        const auto [y0, y1] = s.scaler.y().reach(a.y, a.y + a.h - 1);
        if (x0 > x1 || y0 > y1) continue;
        const Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        s.scaler.convert(vga.screen, s.lut, origin, out.pitch, r);
        s.damage.push_back({pic.x + r.x, pic.y + r.y, r.w, r.h});
    }
    return s.damage;
}

FlashChoice Presenter::guard(const Vga& vga, bool lit, const ScreenChanges::Tiles& tiles,
                             bool renewed, const std::uint64_t* shown_at_us) {
    State& s = *s_;
    if (!shown_at_us || !s.guard_on) return FlashChoice::Show;
    const Rect& src = s.source;
    if (!s.guard || s.guarded_source != src) {
        s.guard = std::make_unique<FlashGuard>(src.w, src.h);
        s.guarded_source = src;
    }
    std::array<std::uint32_t, 16> rgb{};
    if (lit) rgb = palette_rgb(vga);
    areas(tiles, src, false, s.areas);
    if (s.guard->analyser().started() && s.areas.empty() && rgb == s.guard_rgb)
        return FlashChoice::Show;  // nothing shows otherwise
    s.flash_areas.clear();
    for (const Rect& a : s.areas) s.flash_areas.push_back({a.x, a.y, a.w, a.h});
    const FlashFrame next{vga.screen.row(src.y) + src.x, Framebuffer::width, rgb};
    const FlashFrame kept{next.pixels, next.pitch, s.guard_rgb};
    const bool recoloured = rgb != s.guard_rgb;
    // With the picture as it was, the colours shown are the frame shown.
    const bool drawn = !s.areas.empty();
    FlashChoice choice =
        s.guard->choose(next, recoloured && drawn ? &kept : nullptr, *shown_at_us, s.flash_areas);
    if (choice == FlashChoice::Hold && renewed) {
        // The output is drawn afresh: the picture as it stands, the colours
        // still held.
        s.guard->show(recoloured ? kept : next, *shown_at_us, s.flash_areas);
        choice = recoloured ? FlashChoice::KeepColours : FlashChoice::Show;
    }
    if (choice == FlashChoice::Show) s.guard_rgb = rgb;
    return choice;
}

}  // namespace platform::present
