/*
 * Rewrites text for a message, one character at a time: printable ASCII goes through, a whole
 * UTF-8 sequence is copied unchanged, and other bytes become escapes. For a byte from 0x80 up,
 * utf8_length decides whether a sequence starts there.
 */
#include "platform/present/shown.hpp"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] (2 to 4 bytes:
// no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b = byte(i);
    std::size_t n = 0;
    // Narrowed for four lead bytes: E0 80 80 would be an overlong U+0000, so after E0 the second
    // byte starts at A0; after ED it ends at 9F, before the surrogates.
    std::uint8_t lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string shown(std::string_view text, std::size_t longest) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Tested before a character is taken, so text of exactly `longest` characters gets no
        // dots. An escape counts as one character, though it adds up to four.
        if (longest && characters == longest) return out + "...";
        const auto b = static_cast<std::uint8_t>(text[i]);
        ++characters;
        if (b >= 0x20 && b < 0x7F) {
            if (b == '\\') out += '\\';
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // When no sequence fits, one byte is escaped and decoding resumes at the next.
        if (const std::size_t n = b >= 0x80 ? utf8_length(text, i) : 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (b) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", b);
                out += hex;
            }
        }
        ++i;
    }
    return out;
}

}  // namespace platform
