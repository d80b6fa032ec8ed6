// The presenter's arithmetic: which source pixels each output pixel reads,
// with what weights, and the conversion of a rectangle of the picture.
// Weights are in 256ths and add up to 256 for every output pixel; pixels
// are blended byte by byte, each channel on its own, which works the same
// for any byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/present/presenter.hpp"

namespace platform::present {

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
    // Source row s (of the source rectangle) scaled across, picture
    // columns x0 .. x1 - 1, as line() gives it: scaled once into its slot
    // of lines_, then taken from there (most output rows read a source row
    // already scaled).
    const std::uint32_t* line(const Framebuffer& fb, const std::uint32_t* lut, int s, int x0,
                              int x1) {
        const std::size_t slot = slot_of(s);
        return tags_[slot] == s ? slot_line(slot) : row(fb, lut, s, x0, x1);
    }
    // Scales source row s into its slot.
    const std::uint32_t* row(const Framebuffer& fb, const std::uint32_t* lut, int s, int x0,
                             int x1);
    // The slot of lines_ for source row s (s >= 0), and its pixels.
    std::size_t slot_of(int s) const {
        return static_cast<std::size_t>(slots_ == 2 ? s & 1 : s % slots_);
    }
    std::uint32_t* slot_line(std::size_t slot) {
        return lines_.data() + slot * line_stride_ + static_cast<std::size_t>(group_width_);
    }
    void build_groups(int n);
    void make_tables(const std::uint32_t* lut);

    Axis x_, y_;
    Rect source_;
    int slots_ = 2;
    std::vector<std::uint32_t> lines_;    // horizontally scaled source rows, slots_ of them
    std::vector<int> tags_;               // which source row each holds, -1 none
    std::vector<std::uint16_t> sums_;     // a box's column sums, by byte
    std::vector<std::uint32_t> colours_;  // a source row through the palette

    // Two taps across, in groups: source pixel i's group is the columns
    // that read it first, its own colour and then the seams towards the
    // next (starts at group_start_[i]). Groups of one shape share a table
    // of group_width_ pixels for each pair of colour numbers, source pixel
    // i's and the next's; group_table_[i] is where source pixel i's table
    // starts in tables_. Built for the palette in table_lut_. A width of 0:
    // no groups (too many shapes), columns are blended one by one.
    int group_width_ = 0;
    std::size_t line_stride_ = 0;  // a line, with a group's width spare on each side
    std::vector<int> group_start_;
    std::vector<std::uint32_t> group_table_;
    std::vector<std::vector<std::uint16_t>> shapes_;  // each shape's weights, 0 for its own colour
    std::vector<std::uint8_t> pairs_;  // source pixel i's colour number and the next's
    std::vector<std::uint32_t> tables_;
    std::uint32_t table_lut_[16] = {};
    bool tables_ready_ = false;
};

}  // namespace platform::present
