// GIF's LZW compression of an image's colour indices, made for what a
// recording hands it: long runs of one index (the pixels a frame keeps as
// the frame before showed them) around short stretches of others.
//
// The codes, the clears and the sub-blocks are those giflib's EGifPutLine
// writes for the same indices, byte for byte; only the search differs. A
// string is found in a table indexed by code and index instead of a hash,
// and a run of one index moves along the codes of that index's runs at
// once instead of a code a pixel. The output goes to giflib's EGifPutCode:
// giflib still writes the file around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class GifLzw {
  public:
    // Compresses n indices (n > 0) of `bits` bits (2 to 8; higher bits are
    // ignored) into out: the data sub-blocks, each a length byte and up to
    // 255 bytes, without the leading code size and the empty block that
    // ends them.
    void encode(int bits, const std::uint8_t* pixels, std::size_t n,
                std::vector<std::uint8_t>& out);

  private:
    static constexpr int kMaxCode = 4095;  // codes stop short of this, then a clear
    static constexpr int kRunLongest = 4096;

    void reset_codes();
    void emit(int code);
    // A new string: prefix's followed by sym.
    void add(int prefix, int sym);

    int bits_ = 0;
    int clear_ = 0;
    int running_code_ = 0, running_bits_ = 0, max_code1_ = 0;
    // The codes packed from the lowest bit up, before they are cut into
    // sub-blocks: bits not yet stored, and the bytes so far.
    std::uint64_t acc_ = 0;
    int acc_bits_ = 0;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0, stored_ = 0;

    // child_[code << bits | sym]: the code of code's string followed by
    // sym; 0 when there is none (no string's code is 0).
    std::vector<std::uint16_t> child_;
    std::vector<std::uint32_t> added_;  // the entries of child_ set since the clear
    // runs_[sym * kRunLongest + k]: the code of k times sym, for k up to
    // longest_[sym] (a run's code exists only when the one shorter does).
    std::vector<std::uint16_t> runs_;
    std::vector<int> longest_;
};

}  // namespace platform
