#include "platform/record/gif_lzw.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

// Each code as wide as the codes given so far need; the width grows once
// the next code would not fit. Four bytes are stored at a time.
inline void GifLzw::emit(int code) {
    acc_ |= std::uint64_t(unsigned(code)) << acc_bits_;
    acc_bits_ += running_bits_;
    if (acc_bits_ >= 32) {
        const std::uint32_t low = static_cast<std::uint32_t>(acc_);
        std::memcpy(bytes_.get() + stored_, &low, 4);
        stored_ += 4;
        acc_ >>= 32;
        acc_bits_ -= 32;
    }
    if (running_code_ >= max_code1_) max_code1_ = 1 << ++running_bits_;
}

void GifLzw::reset_codes() {
    running_code_ = clear_ + 2;
    running_bits_ = bits_ + 1;
    max_code1_ = 1 << running_bits_;
    for (std::uint32_t at : added_) child_[at] = 0;
    added_.clear();
    std::fill(longest_.begin(), longest_.end(), 1);
}

void GifLzw::add(int prefix, int sym) {
    const std::uint32_t at = std::uint32_t(prefix) << bits_ | unsigned(sym);
    const int code = running_code_++;
    child_[at] = static_cast<std::uint16_t>(code);
    added_.push_back(at);
    std::uint16_t* run = runs_.data() + sym * kRunLongest;
    int& longest = longest_[static_cast<std::size_t>(sym)];
    if (run[longest] == prefix) run[++longest] = static_cast<std::uint16_t>(code);
}

void GifLzw::encode(int bits, const std::uint8_t* px, std::size_t n,
                    std::vector<std::uint8_t>& out) {
    out.clear();
    if (n == 0) return;
    bits = std::clamp(bits, 2, 8);
    const int symbols = 1 << bits;
    if (bits != bits_) {
        bits_ = bits;
        child_.assign(std::size_t(kMaxCode + 1) << bits, 0);
        added_.clear();
        runs_.assign(std::size_t(symbols) * kRunLongest, 0);
        longest_.assign(std::size_t(symbols), 1);
        for (int s = 0; s < symbols; ++s)
            runs_[std::size_t(s) * kRunLongest + 1] = std::uint16_t(s);
    }
    clear_ = symbols;
    // At most a code a pixel, of at most 12 bits, a clear every 4000 codes,
    // and the first clear, the last code and the end: within 2 bytes a pixel
    // and a word.
    if (capacity_ < 2 * n + 16) {
        capacity_ = 2 * n + 16;
        bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
    }
    stored_ = 0;
    acc_ = 0;
    acc_bits_ = 0;
    reset_codes();
    emit(clear_);

    const std::uint8_t mask = static_cast<std::uint8_t>(symbols - 1);
    // Eight pixels at a time, little-endian: the first is the lowest byte.
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t masks = ones * mask;
    // The string so far; when it is a run, of which index (else -1) and
    // how long.
    int cur = px[0] & mask;
    int run_sym = cur, run_len = 1;
    // Its code is given and a new string, it followed by p, added (or the
    // codes cleared when they are used up); p begins the next string.
    const auto miss = [&](int p) {
        emit(cur);
        if (running_code_ >= kMaxCode) {
            emit(clear_);
            reset_codes();
        } else {
            add(cur, p);
        }
        cur = p;
        run_sym = p;
        run_len = 1;
    };
    std::size_t i = 1;
    while (i < n) {
        const int p = px[i] & mask;
        if (p == run_sym) {
            // A run of p goes on: as far along p's runs as it reaches,
            // then the code of the longest, and again.
            std::size_t r = 1;
            const std::uint64_t pattern = ones * unsigned(p);
            for (;;) {
                if (i + r + 8 > n) {
                    while (i + r < n && (px[i + r] & mask) == p) ++r;
                    break;
                }
                std::uint64_t word;
                std::memcpy(&word, px + i + r, 8);
                const std::uint64_t differ = (word ^ pattern) & masks;
                if (differ != 0) {
                    r += static_cast<std::size_t>(std::countr_zero(differ) / 8);
                    break;
                }
                r += 8;
            }
            const std::uint16_t* run = runs_.data() + p * kRunLongest;
            for (;;) {
                const int longest = longest_[static_cast<std::size_t>(p)];
                const std::size_t room = std::size_t(longest - run_len);
                if (r <= room) {
                    run_len += static_cast<int>(r);
                    i += r;
                    cur = run[run_len];
                    break;
                }
                i += room;
                r -= room;
                cur = run[longest];
                miss(p);
                ++i;
                if (--r == 0) break;
            }
            continue;
        }
        const int next = child_[std::size_t(cur) << bits | unsigned(p)];
        if (next != 0) {
            cur = next;
            run_sym = -1;
        } else {
            miss(p);
        }
        ++i;
    }
    emit(cur);
    emit(clear_ + 1);
    for (; acc_bits_ > 0; acc_bits_ -= 8, acc_ >>= 8)
        bytes_[stored_++] = static_cast<std::uint8_t>(acc_);
    // Sub-blocks of 255 bytes, and what is left.
    out.resize(stored_ + (stored_ + 254) / 255);
    std::uint8_t* o = out.data();
    for (std::size_t at = 0; at < stored_; at += 255) {
        const std::size_t len = std::min<std::size_t>(255, stored_ - at);
        *o++ = static_cast<std::uint8_t>(len);
        std::memcpy(o, bytes_.get() + at, len);
        o += len;
    }
}

}  // namespace platform
