// Flashes: measuring them in the frames a person sees, and a guard that
// keeps them to at most three a second. Pure code.
//
// The measure is the "three flashes" one of WCAG 2.x (2.3.1, with the
// definitions of general flash and red flash of WCAG 2.2):
// - relative luminance L from the sRGB colour shown, each channel
//   linearised (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4) and
//   weighted 0.2126 R + 0.7152 G + 0.0722 B;
// - a luminance transition of a pixel: L moves by at least 0.1 against the
//   way of its last transition, the darker state below 0.80. Each pixel
//   keeps the extremes it reached since its last transition, so a fade of
//   small steps counts once it has come far enough, and a steady picture
//   never counts twice;
// - a red transition of a pixel: Q = max(0, (R - G - B) x 320) of the
//   linear channels moves by more than 20, and either state is saturated
//   red, R / (R + G + B) >= 0.8;
// - a flash is a pair of opposing transitions: a pixel that made n
//   transitions in the last second flashed n / 2 times (a shape drawn once
//   makes one, and no flash; drawn and wiped within a second, one);
// - the picture flashes k times a second when more than a quarter of a
//   10-degree field flashed k times or more: 25 % of 341 x 256 at
//   1024 x 768, i.e. 2.775 % of the picture (8525 of a 640 x 480 screen).
//   The area is the total of those pixels wherever they lie, not the
//   largest patch of that size: it errs on the side of counting, and needs
//   no search;
// - the second is the last 16 sixteenths of a second, the one under way
//   included: from 15/16 s to just under 1 s long. About 35 bytes a pixel,
//   18 of them only where pixels made transitions.
//
// Luminance and Q are kept per pixel as integers, in units of 1/60000 and
// 1/200 (the steps 6000 and 4000, the darker state below 48000): the
// thresholds fall on whole units, and between the colours of the EGA
// palette every decision is the one exact arithmetic takes.
//
// The guard holds a frame back while it would make a pixel area over the
// limit change again within 170 ms of its last transition, or make more
// than three flashes in the second. A flicker then shows at no more than
// six transitions a second, and a held change waits 170 ms and a frame at
// most; only where small areas, each under the limit, flickered together
// past three flashes does it wait for the second to pass (under 1 s).
// While new colours wait, the drawing goes on in the colours shown; once
// they have waited 170 ms, a frame that draws in colours about to change
// waits with them (drawing on, it would keep them back for as long as it
// draws there), so that they show within twice 170 ms and a frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::present {

inline constexpr double kLuminanceStep = 0.1;
inline constexpr double kDarkerBelow = 0.8;
inline constexpr double kRedShare = 0.8;
inline constexpr double kRedStep = 20;
// 341 x 256 / 4 of 1024 x 768.
inline constexpr double kFlashAreaShare = 341.0 * 256.0 / 4.0 / (1024.0 * 768.0);
inline constexpr int kFlashBins = 16;
inline constexpr std::uint64_t kFlashBinUs = 1000000 / kFlashBins;
inline constexpr int kMaxFlashes = 3;
inline constexpr std::uint64_t kTransitionGapUs = 170000;
// A pixel with this many transitions in the second flashed more than three
// times.
inline constexpr int kOverTransitions = 2 * kMaxFlashes + 2;
// Luminance 0 .. 1 and Q 0 .. 320 in the integer units kept per pixel.
inline constexpr int kLuminanceUnits = 60000;
inline constexpr int kRedUnits = 200;

// Relative luminance of 0xRRGGBB, 0 .. 1.
double relative_luminance(std::uint32_t rgb);

// Pixels x .. x + w - 1, y .. y + h - 1 of a frame.
struct FlashArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// A frame: colour numbers, `pitch` bytes a row, and their colours
// (0xRRGGBB; a number past the end shows black).
struct FlashFrame {
    const std::uint8_t* pixels = nullptr;
    int pitch = 0;
    std::span<const std::uint32_t> colours;
};

// What a frame does, in pixels, luminance and red apart.
struct FlashCount {
    struct Kind {
        long long transitions = 0;  // pixels making one
        long long fast = 0;         // ... within 170 ms of their last one
        long long over = 0;  // pixels, of this frame or not, with more than three flashes then
    };
    Kind luminance, red;
};

class FlashAnalyser {
  public:
    FlashAnalyser(int width, int height);

    int width() const { return w_; }
    int height() const { return h_; }
    // An area of more pixels than this flashes.
    long long area_limit() const { return limit_; }

    // Forgets every frame: the next one starts afresh.
    void reset();
    bool started() const { return started_; }

    // Time passes to t_us (a clock that does not go back): transitions
    // older than the second drop out. show() does it too.
    void advance(std::uint64_t t_us);

    // What `next` would do were it shown at t_us (after advance(t_us)).
    // Only the areas given are looked at (all of the frame when `areas` is
    // empty): the caller knows nothing changed elsewhere. New colours are
    // looked at everywhere.
    FlashCount measure(const FlashFrame& next, std::uint64_t t_us,
                       std::span<const FlashArea> areas = {}) const;
    // `next` is shown at t_us: its transitions count from now on. The
    // first frame makes none.
    FlashCount show(const FlashFrame& next, std::uint64_t t_us,
                    std::span<const FlashArea> areas = {});

    // Too much for the guard: a large area changing again too soon, or
    // flashing more than three times a second.
    bool too_much(const FlashCount& c) const;
    // too_much(measure(...)), stopping as soon as that is known.
    bool would_be_too_much(const FlashFrame& next, std::uint64_t t_us,
                           std::span<const FlashArea> areas = {}) const;
    // show(next, ...) unless would_be_too_much(next, ...), in one look at
    // the pixels of the areas: whether it showed.
    bool show_unless_too_much(const FlashFrame& next, std::uint64_t t_us,
                              std::span<const FlashArea> areas = {});

    // The soonest `next`, too much at t_us, may show were nothing else to
    // change: once enough of its fast transitions' pixels are 170 ms past
    // their last one, and where pixels flashed too often, at the next
    // sixteenth (judged again then).
    std::uint64_t may_show_at(const FlashFrame& next, std::uint64_t t_us,
                              std::span<const FlashArea> areas = {}) const;

    // Whether a pixel of `next`, in the areas (all when empty), shows
    // another colour number than it showed last, one that takes another
    // colour in `colours` than in next's.
    bool draws_in_new_colours(const FlashFrame& next, std::span<const std::uint32_t> colours,
                              std::span<const FlashArea> areas = {}) const;

    // Flashes in the second up to the last advance: luminance and red.
    struct Flashes {
        int luminance = 0, red = 0;
        int transitions = 0;  // the most that an area over the limit made
        int worst() const { return luminance > red ? luminance : red; }
    };
    Flashes flashes() const;

  private:
    // n zeroed elements from calloc: a large block's pages come zeroed
    // from the system and take no memory until written, so a window costs
    // only where pixels made transitions (most make none for long).
    template <class T>
    class Zeroed {
      public:
        void reset(std::size_t n);
        T* data() { return p_.get(); }
        const T* data() const { return p_.get(); }
        T& operator[](std::size_t i) { return p_[i]; }
        const T& operator[](std::size_t i) const { return p_[i]; }

      private:
        struct Free {
            void operator()(T* p) const { std::free(p); }
        };
        std::unique_ptr<T[], Free> p_;
    };

    // Each pixel, in one record (a pixel looked at costs one cache line):
    // since its last transitions the extremes of L and Q in their units,
    // with its state bits (the way of the last transitions, whether Q's
    // extremes were saturated red), and for each kind (0 luminance, 1 red)
    // its last transition, in ms modulo 65536 (only one less than a second
    // ago is looked at while it has transitions in the second). Its colour
    // is its number's in the last frame shown.
    struct Pixel {
        std::uint16_t lum_lo, lum_hi, red_lo, red_hi;
        std::array<std::uint16_t, 2> at;
        std::uint8_t state;
        std::array<std::uint8_t, 3> unused;
    };
    static_assert(sizeof(Pixel) == 16);

    // Per kind: each pixel's transitions in each sixteenth of the second
    // (slot-major, half a byte each: pixel p in byte p / 2, the low half
    // for even p; past 15, in a sixteenth only frames under 4 ms apart
    // reach, the rest in `more` by slot * n + p), their sum (apart from the
    // records: the sixteenth that leaves the second goes over them in
    // order), and how many pixels have each sum.
    struct Window {
        static std::size_t half(std::size_t n) { return (n + 1) / 2; }
        std::size_t kind = 0;
        Zeroed<std::uint8_t> bins, count;
        std::unordered_map<std::size_t, std::uint8_t> more;
        std::array<long long, 256> pixels_with{};
        std::array<long long, kFlashBins> added{};  // transitions in each slot
        // A pass's transitions: how many pixels rose from each sum, in all.
        // Kept apart from the window while the pass goes (the pixels' bytes
        // written in between would make the compiler read and write the
        // window's sums again at every pixel) and settled at its end.
        struct Rises {
            std::array<std::uint32_t, 256> from{};
            long long added = 0;
        };
        void clear(std::size_t n);
        void expire(std::size_t slot, std::size_t n);
        // When `turned`, a transition of pixel p at t_ms (the ms modulo 65536).
        void add(std::size_t p, std::size_t slot, std::size_t n, std::uint16_t t_ms, bool turned,
                 Pixel& px, Rises& rises);
        void settle(std::size_t slot, const Rises& rises);
        // Pixels with at least c transitions.
        long long at_least(int c) const;
        int most(long long limit) const;
    };

    // In old colours each pixel makes one transition at most, and only one
    // with a transition in the second (in_second) can make a fast one or
    // its eighth: with no more such pixels than this, with the pixels that
    // flashed too often already, a frame cannot be too much.
    long long transitions_left() const;
    // The pixels of the areas within the frame.
    long long pixels_in(std::span<const FlashArea> areas) const;
    bool in_second(std::size_t p) const { return (lum_.count[p] | red_.count[p]) != 0; }
    // The colours (as a frame gives them) are those of the frame last shown.
    bool same_colours(std::span<const std::uint32_t> colours) const;
    // The pixels of `next` in the areas (all when empty) that show another
    // colour number than they showed last and for which counts(p, number)
    // holds; counting stops at a row's end once past `most`.
    template <class Counts>
    long long changed_numbers(const FlashFrame& next, std::span<const FlashArea> areas,
                              long long most, Counts counts) const;
    // The ages (ms) of the last transitions of the pixels making a fast one.
    struct Ages {
        std::array<long long, kTransitionGapUs / 1000> luminance{}, red{};
    };
    // What a look at the pixels is for:
    enum class Look {
        Measure,  // every count
        Check,    // the fast transitions and those over: stops once too much
        Wait,     // the same, with the fast ones' ages, all of them
        Show,     // the frame is shown, every count
        Commit,   // the frame is shown, no count
    };
    // What a pass knows of list_changed() for `next`: not asked yet, the
    // pixels it listed are all that can change, or they were too many.
    enum class Listing { Unknown, Listed, TooMany };
    template <Look L>
    FlashCount pass(const FlashFrame& next, std::uint64_t t_us, std::span<const FlashArea> areas,
                    Ages* ages = nullptr, Listing listing = Listing::Unknown);
    // would_be_too_much(), knowing that of the listing.
    bool too_much_to_show(const FlashFrame& next, std::uint64_t t_us,
                          std::span<const FlashArea> areas, Listing listing) const;
    // Lists the pixels of `next` in the areas that show another number than
    // they showed last, with those numbers; false when they are too many.
    bool list_changed(const FlashFrame& next, std::span<const FlashArea> areas);

    int w_, h_;
    std::size_t n_;
    long long limit_;
    bool started_ = false;
    bool timed_ = false;
    std::uint64_t bin_ = 0;  // the sixteenth under way
    // Each pixel: the colour number it shows, and its record.
    std::array<std::uint32_t, 256> shown_rgb_{};  // the last frame's colours
    std::vector<std::uint8_t> number_;
    Zeroed<Pixel> px_;
    Window lum_, red_;
    // The pixels a pass looks at, with the numbers they are to show, listed
    // before they are looked at (up to looked_most_ of them), so that their
    // records can be asked for ahead: the first `listed_` of each, with
    // room for a row past looked_most_ (the listing stops at a row's end).
    std::vector<std::uint32_t> looked_;
    std::vector<std::uint8_t> looked_numbers_;
    std::size_t listed_ = 0;
    std::size_t looked_most_ = 0;
};

// What the guard lets show of the next frame.
enum class FlashChoice {
    Show,         // all of it
    KeepColours,  // its picture in the colours shown now
    Hold,         // nothing: the frame shown stays
};

class FlashGuard {
  public:
    FlashGuard(int width, int height) : analyser_(width, height) {}

    void set_enabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // The next frame, and the same picture in the colours shown now (when
    // those differ; else null), at t_us; areas as for measure(). The
    // choice is taken as shown, except Hold.
    FlashChoice choose(const FlashFrame& next, const FlashFrame* shown_colours, std::uint64_t t_us,
                       std::span<const FlashArea> areas = {});
    // `next` is shown whatever it makes (a frame that must show).
    void show(const FlashFrame& next, std::uint64_t t_us, std::span<const FlashArea> areas = {}) {
        analyser_.show(next, t_us, areas);
    }
    void reset() {
        analyser_.reset();
        waiting_ = false;
    }
    const FlashAnalyser& analyser() const { return analyser_; }
    // After a Hold: the soonest the frame held may show, were nothing else
    // to change (a surface need not ask again before then, nor after its
    // next frame).
    std::uint64_t held_until() const { return held_until_; }

  private:
    FlashAnalyser analyser_;
    std::uint64_t held_until_ = 0;
    bool enabled_ = true;
    bool waiting_ = false;  // new colours kept back since waiting_since_
    std::uint64_t waiting_since_ = 0;
};

}  // namespace platform::present
