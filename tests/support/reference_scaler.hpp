// The presenter's scaler as it was before runs, seam lists and blend
// tables: every output pixel blended from its two taps. Kept unchanged as
// the oracle the production scaler must match byte for byte, and as the
// "before" in the benchmarks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/present/presenter.hpp"

namespace reference {

using platform::Framebuffer;
using platform::Rect;
using platform::present::Fit;
using platform::present::Scaling;

// One axis: `source` pixels onto `out` pixels.
struct Axis {
    enum class Kind { Whole, TwoTap, Box };
    Kind kind = Kind::Whole;
    int multiple = 1;  // Whole: each source pixel becomes this many
    // TwoTap: output d is a[d] blended towards b[d] by w[d] (0 but at the seams).
    std::vector<std::uint16_t> a, b, w;
    // Box: output d averages tap[i] with weights tap_w[i] (some 0), for i
    // from d * max_taps on.
    std::vector<std::uint16_t> tap, tap_w;
    int max_taps = 2;
    int out = 0;
    // Source pixel s is read by outputs lo[s] .. hi[s].
    std::vector<int> lo, hi;

    static Axis whole(int source, int multiple);
    static Axis sharp(int source, int out);  // out >= source
    static Axis nearest(int source, int out);
    static Axis box(int source, int out);  // out <= source

    // The outputs that read any of source pixels s0 .. s1.
    std::pair<int, int> reach(int s0, int s1) const {
        return {lo[static_cast<std::size_t>(s0)], hi[static_cast<std::size_t>(s1)]};
    }
};

class Scaler {
  public:
    // For the picture `fit` made of `source` in `scaling`.
    void build(const Fit& fit, const Rect& source, Scaling scaling);
    const Axis& x() const { return x_; }
    const Axis& y() const { return y_; }

    // Picture pixels `r` (picture coordinates) from `fb` through `lut` into
    // the rows of `picture`, its top left pixel, `pitch` bytes apart.
    void convert(const Framebuffer& fb, const std::uint32_t* lut, std::uint8_t* picture, int pitch,
                 const Rect& r);

  private:
    const std::uint32_t* row(const Framebuffer& fb, const std::uint32_t* lut, int s, int x0,
                             int x1);

    Axis x_, y_;
    Rect source_;
    int slots_ = 2;
    std::vector<std::uint32_t> lines_;           // horizontally scaled source rows, slots_ of them
    std::vector<int> tags_;                      // which source row each holds, -1 none
    std::vector<std::uint16_t> sums_;            // a box's column sums, by byte
    std::vector<std::uint32_t> colours_, next_;  // a source row through the palette; seam partners
    std::vector<std::uint16_t> weights_;         // x's weights, once for each byte of a pixel
};

}  // namespace reference
