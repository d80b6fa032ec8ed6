// The PC keyboard as a DOS program reads it: the bytes a key with its
// modifiers gives, from one table that the window, the key scripts and the
// page all use. Characters are their own byte; the function, cursor and
// editing keys (and Alt with a letter or digit) give 0, then a scan code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::pc {

// The keys that are not characters.
enum class Key : std::uint8_t {
    Escape,
    Enter,
    Backspace,
    Tab,
    Space,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
};

struct Mods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// What the program reads for one key press: none, one or two bytes.
struct Bytes {
    std::uint8_t count = 0;
    std::uint8_t byte[2] = {0, 0};

    static Bytes one(std::uint8_t b) { return {1, {b, 0}}; }
    static Bytes extended(std::uint8_t scan) { return {2, {0, scan}}; }
    bool operator==(const Bytes&) const = default;
};

// A named key with modifiers. Shift, Ctrl and Alt give the function keys'
// own scan codes; Shift+Tab is 0 15; cursor keys ignore modifiers.
Bytes key_bytes(Key key, Mods mods);

// Ctrl with a letter: 1..26. Alt with a letter or digit, by the key's place
// on a US keyboard: 0 and its scan code (Alt+X is 0 45). Anything else:
// none.
Bytes ctrl_letter(char letter);
Bytes alt_key(char letter_or_digit);

// UTF-8 text as typed: each character up to U+00FF as its byte (Latin-1),
// others dropped.
void text_bytes(const char* utf8, std::vector<std::uint8_t>& out);

// A key event of the browser (KeyboardEvent.key and .code, with its
// modifiers; meta: the Windows or Command key) as the page types it: the
// table's named keys, Ctrl with a letter, Alt with a letter or digit by the
// key's place, and a character up to U+00FF. None for the keys the browser
// keeps (F5 reload, F11 fullscreen, F12 its tools), anything with meta,
// modifier keys alone and other characters. AltGr arrives as Ctrl+Alt with
// the character it types.
Bytes dom_key_bytes(std::string_view key, std::string_view code, Mods mods, bool meta);

// The table itself, one row a key: its names, its byte when it has one (0:
// extended), and its scan codes alone and with Shift, Ctrl and Alt (0: as
// alone).
struct KeyRow {
    Key key;
    const char* script;
    const char* dom;  // "" when the page types it as a character
    std::uint8_t plain;
    std::uint8_t scan, shift, ctrl, alt;
};
std::span<const KeyRow> key_table();

// The names of the key scripts ("ESC", "F1", "PGUP") and of the browser's
// KeyboardEvent.key ("Escape", "F1", "PageUp"), upper or exact case.
std::optional<Key> key_by_script_name(std::string_view name);
std::optional<Key> key_by_dom_name(std::string_view name);

}  // namespace platform::pc
