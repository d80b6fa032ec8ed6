/*
 * Turns key presses, whether named keys, letters with a modifier, typed text or browser events,
 * into the bytes a DOS program reads. Named keys go through one static table, which key_bytes
 * indexes by the key's number and the two name lookups search in order. dom_key_bytes ties the
 * rest together: it drops what the browser keeps, tries the table, then Ctrl or Alt with a letter
 * or digit, and last a plain character. There is no state between calls, and a press with no
 * meaning gives an empty Bytes.
 */
#include "platform/present/pc_keys.hpp"

#include <cctype>
#include <string>

namespace platform::pc {
namespace {

using Row = KeyRow;

// Rows stand in the order of the Key enum, because row() uses the enum's value as the index:
// Key::F1 is 5 and finds the sixth row. A key added to one must go to the same place in the other.
constexpr Row kKeys[] = {
    {Key::Escape, "ESC", "Escape", 27, 0, 0, 0, 0},
    {Key::Enter, "ENTER", "Enter", 13, 0, 0, 0, 0},
    {Key::Backspace, "BS", "Backspace", 8, 0, 0, 0, 0},
    {Key::Tab, "TAB", "Tab", 9, 0, 15, 0, 0},
    {Key::Space, "SPACE", "", 32, 0, 0, 0, 0},  // the page types it as a character
    {Key::F1, "F1", "F1", 0, 59, 84, 94, 104},
    {Key::F2, "F2", "F2", 0, 60, 85, 95, 105},
    {Key::F3, "F3", "F3", 0, 61, 86, 96, 106},
    {Key::F4, "F4", "F4", 0, 62, 87, 97, 107},
    {Key::F5, "F5", "F5", 0, 63, 88, 98, 108},
    {Key::F6, "F6", "F6", 0, 64, 89, 99, 109},
    {Key::F7, "F7", "F7", 0, 65, 90, 100, 110},
    {Key::F8, "F8", "F8", 0, 66, 91, 101, 111},
    {Key::F9, "F9", "F9", 0, 67, 92, 102, 112},
    {Key::F10, "F10", "F10", 0, 68, 93, 103, 113},
    {Key::F11, "F11", "F11", 0, 133, 135, 137, 139},
    {Key::F12, "F12", "F12", 0, 134, 136, 138, 140},
    {Key::Up, "UP", "ArrowUp", 0, 72, 0, 0, 0},
    {Key::Down, "DOWN", "ArrowDown", 0, 80, 0, 0, 0},
    {Key::Left, "LEFT", "ArrowLeft", 0, 75, 0, 0, 0},
    {Key::Right, "RIGHT", "ArrowRight", 0, 77, 0, 0, 0},
    {Key::Home, "HOME", "Home", 0, 71, 0, 0, 0},
    {Key::End, "END", "End", 0, 79, 0, 0, 0},
    {Key::PageUp, "PGUP", "PageUp", 0, 73, 0, 0, 0},
    {Key::PageDown, "PGDN", "PageDown", 0, 81, 0, 0, 0},
    {Key::Insert, "INS", "Insert", 0, 82, 0, 0, 0},
    {Key::Delete, "DEL", "Delete", 0, 83, 0, 0, 0},
};

// The scan codes of the letter keys A..Z on a PC keyboard.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

const Row& row(Key key) {
    return kKeys[static_cast<int>(key)];
}

}  // namespace

// With several modifiers held, Alt wins over Ctrl and Ctrl over Shift, but a modifier whose column
// is 0 is passed over: Shift+Alt+F1 gives 0 104, Alt+Up stays 0 72.
Bytes key_bytes(Key key, Mods mods) {
    const Row& r = row(key);
    std::uint8_t scan = r.scan;
    if (mods.alt && r.alt)
        scan = r.alt;
    else if (mods.ctrl && r.ctrl)
        scan = r.ctrl;
    else if (mods.shift && r.shift)
        scan = r.shift;
    // The plain byte holds only while no modifier changed the scan code. Tab gives 9, but with
    // Shift the code goes from 0 to 15, so the result is 0 15.
    if (r.plain && scan == r.scan) return Bytes::one(r.plain);
    return Bytes::extended(scan);
}

// The cast to unsigned char matters: tolower is undefined for a negative char. Either case works,
// so 'c' and 'C' both give 3.
Bytes ctrl_letter(char letter) {
    const int c = std::tolower(static_cast<unsigned char>(letter));
    if (c < 'a' || c > 'z') return {};
    return Bytes::one(static_cast<std::uint8_t>(c - 'a' + 1));
}

Bytes alt_key(char letter_or_digit) {
    const int c = std::tolower(static_cast<unsigned char>(letter_or_digit));
    if (c >= 'a' && c <= 'z') return Bytes::extended(kLetterScan[c - 'a']);
    // Alt+1 .. Alt+9, Alt+0: 120 .. 129.
    if (c >= '1' && c <= '9') return Bytes::extended(static_cast<std::uint8_t>(120 + c - '1'));
    if (c == '0') return Bytes::extended(129);
    return {};
}

std::span<const KeyRow> key_table() {
    return kKeys;
}

// The text must end in a zero byte. For é, C3 A9, the lead leaves 3, and 3 << 6 | 0x29 is 0xE9,
// one byte out. Control characters and 127 are dropped too.
void text_bytes(const char* utf8, std::vector<std::uint8_t>& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned cp;
        int len;
        if (*p < 0x80) {
            cp = *p;
            len = 1;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            len = 2;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            len = 3;
        } else {
            cp = *p & 0x07;
            len = 4;
        }
        int i = 1;
        for (; i < len && (p[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (p[i] & 0x3F);
        if (i < len) cp = 0xFFFF;  // truncated sequence
        // i stops at the first byte that does not continue the sequence, the final zero included,
        // so a cut-off sequence neither swallows the next character nor runs past the end.
        p += i;
        if (cp >= 32 && cp != 127 && cp < 256) out.push_back(static_cast<std::uint8_t>(cp));
    }
}

namespace {

// The one code point that UTF-8 text holds, or none.
std::optional<unsigned> single_code_point(std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    // The whole text must be one sequence, which is what tells the key "a" from a name such as
    // "Shift".
    if (utf8.size() != len) return std::nullopt;
    // The shift gives the lead byte's mask: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    unsigned cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

}  // namespace

Bytes dom_key_bytes(std::string_view key, std::string_view code, Mods mods, bool meta) {
    // This has to come before the table lookup, which knows F5, F11 and F12 and would give their
    // scan codes.
    if (meta || key == "F5" || key == "F11" || key == "F12") return {};
    if (const std::optional<Key> named = key_by_dom_name(key)) return key_bytes(*named, mods);
    const std::optional<unsigned> c = single_code_point(key);
    if (mods.ctrl && !mods.alt) {
        if (c && *c < 128 && std::isalpha(static_cast<int>(*c)))
            return ctrl_letter(static_cast<char>(*c));
        // Returning here keeps Ctrl with a digit or sign from being typed as the bare character
        // below.
        return {};
    } else if (mods.alt && !mods.ctrl) {
        // By the key's place: KeyA .. KeyZ, Digit0 .. Digit9.
        if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
            return alt_key(code[3]);
        if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
            return alt_key(code[5]);
        return {};
    }
    // Reached with neither Ctrl nor Alt, or with both. Shift needs no handling, since key already
    // holds the shifted character.
    if (c && *c >= 32 && *c != 127 && *c < 256) return Bytes::one(static_cast<std::uint8_t>(*c));
    return {};
}

std::optional<Key> key_by_script_name(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Row& r : kKeys)
        if (upper == r.script) return r.key;
    return std::nullopt;
}

std::optional<Key> key_by_dom_name(std::string_view name) {
    for (const Row& r : kKeys)
        if (*r.dom && name == r.dom) return r.key;
    return std::nullopt;
}

}  // namespace platform::pc
