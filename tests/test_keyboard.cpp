// The PC keyboard's bytes: the shared table, the key script names and the
// window's translation of SDL key events (no display needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backends/sdl/keyboard.hpp"
#include "platform/present/keyscript.hpp"
#include "platform/present/pc_keys.hpp"

namespace {

using platform::pc::Bytes;

// Copies the first count bytes into a vector, so that EXPECT_EQ can compare and print them. A key
// that types nothing has a count of 0 and becomes the empty vector, written {} in the tables
// below.
std::vector<int> bytes(const Bytes& b) {
    return std::vector<int>(b.byte, b.byte + b.count);
}

// Each row is one script word. Names are taken in either case ("enter" beside "ESC"), extended
// keys give 0 and then a second code, and #200 stands for the code 200 itself.
TEST(PcKeys, ScriptNamesGiveTheKeysBytes) {
    const struct {
        const char* script;
        std::vector<int> codes;
    } cases[] = {
        {"ESC", {27}},      {"enter", {13}},   {"TAB", {9}},      {"BS", {8}},
        {"SPACE", {32}},    {"F1", {0, 59}},   {"F10", {0, 68}},  {"F11", {0, 133}},
        {"F12", {0, 134}},  {"UP", {0, 72}},   {"DOWN", {0, 80}}, {"LEFT", {0, 75}},
        {"RIGHT", {0, 77}}, {"HOME", {0, 71}}, {"END", {0, 79}},  {"PGUP", {0, 73}},
        {"PGDN", {0, 81}},  {"INS", {0, 82}},  {"DEL", {0, 83}},  {"#200", {200}},
    };
    // Each row parses into a fresh vector, so no codes carry over. The ASSERT ends the whole test
    // on a word that is refused, since its codes would mean nothing.
    for (const auto& c : cases) {
        std::vector<platform::ScriptedKey> keys;
        ASSERT_EQ(platform::parse_key_script(c.script, keys), "") << c.script;
        std::vector<int> got;
        // A two-byte key has to arrive as two entries, one code in each: F1 is gathered here as 0,
        // then 59.
        for (const auto& k : keys) got.push_back(k.code);
        EXPECT_EQ(got, c.codes) << c.script;
    }
    std::vector<platform::ScriptedKey> keys;
    // A non-empty return is the error text. F12 is the last function key of the table above, so
    // F13 must be refused.
    EXPECT_NE(platform::parse_key_script("F13", keys), "");
}

// Value initialisation zeroes the fields that are not set here. The scancode stays unknown unless
// a row is about the key's place on the keyboard.
SDL_Keysym keysym(SDL_Keycode sym, Uint16 mod, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Keysym k{};
    k.sym = sym;
    k.mod = mod;
    k.scancode = scancode;
    return k;
}

// An empty list means that the press itself gives no bytes. Modifiers pick another second byte:
// F10 is 68 plain and 93 with Shift. Where a scancode is given, the place decides, so a Cyrillic
// letter on the C key still gives 3 with Ctrl.
TEST(PcKeys, WindowKeyPresses) {
    const struct {
        SDL_Keysym key;
        std::vector<int> codes;
    } cases[] = {
        {keysym(SDLK_ESCAPE, KMOD_NONE), {27}},
        {keysym(SDLK_KP_ENTER, KMOD_NONE), {13}},
        {keysym(SDLK_TAB, KMOD_LSHIFT), {0, 15}},
        {keysym(SDLK_TAB, KMOD_LCTRL), {9}},
        {keysym(SDLK_F1, KMOD_NONE), {0, 59}},
        {keysym(SDLK_F10, KMOD_LSHIFT), {0, 93}},
        {keysym(SDLK_F2, KMOD_LCTRL), {0, 95}},
        {keysym(SDLK_F3, KMOD_LALT), {0, 106}},
        {keysym(SDLK_F12, KMOD_LALT | KMOD_LSHIFT), {0, 140}},
        {keysym(SDLK_UP, KMOD_LSHIFT), {0, 72}},
        {keysym(SDLK_KP_8, KMOD_NONE), {0, 72}},  // Num Lock off
        {keysym(SDLK_KP_8, KMOD_NUM), {}},        // a digit, as text
        {keysym(SDLK_x, KMOD_LALT, SDL_SCANCODE_X), {0, 45}},
        {keysym(SDLK_1, KMOD_LALT, SDL_SCANCODE_1), {0, 120}},
        {keysym(SDLK_0, KMOD_LALT, SDL_SCANCODE_0), {0, 129}},
        {keysym(SDLK_x, KMOD_RALT, SDL_SCANCODE_X), {}},  // AltGr types characters
        {keysym(SDLK_c, KMOD_LCTRL, SDL_SCANCODE_C), {3}},
        {keysym(0x441, KMOD_LCTRL, SDL_SCANCODE_C), {3}},  // a Cyrillic layout
        {keysym(SDLK_a, KMOD_NONE, SDL_SCANCODE_A), {}},   // text input brings it
    };
    // The message adds the key's name and its modifier bits in decimal, because the rows carry no
    // label of their own.
    for (const auto& c : cases)
        EXPECT_EQ(bytes(platform::sdl::key_press_bytes(c.key)), c.codes)
            << SDL_GetKeyName(c.key.sym) << " mod " << c.key.mod;
}

TEST(PcKeys, TextUpToLatin1) {
    // C3 A9 decodes to 3 * 64 + 41 = 233, which fits one byte as 0xE9. The euro sign is U+20AC,
    // above 255, and is left out whole; the ! after it shows that decoding picks up again at the
    // right byte.
    std::vector<std::uint8_t> out;
    platform::pc::text_bytes("a\xC3\xA9\xE2\x82\xAC!\xC3", out);  // a é € ! and a cut-off byte
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 0xE9, '!'}));
}

}  // namespace

namespace {

// The page's key events (KeyboardEvent.key, .code and the modifiers).
TEST(PcKeys, BrowserKeyEvents) {
    // Designated initialisers must follow the order of declaration, so rows write .shift before
    // .ctrl before .alt; moving a member breaks the rows that name two.
    struct Mod {
        bool shift = false, ctrl = false, alt = false, meta = false;
    };
    const struct {
        const char* key;
        const char* code;
        Mod mods;
        std::vector<int> codes;
    } cases[] = {
        {"a", "KeyA", {}, {97}},
        {"A", "KeyA", {.shift = true}, {65}},
        {"!", "Digit1", {.shift = true}, {33}},
        {" ", "Space", {}, {32}},
        {"\xC3\xA9", "", {}, {233}},  // é
        {"Escape", "Escape", {}, {27}},
        {"Enter", "Enter", {}, {13}},
        {"Backspace", "", {}, {8}},
        {"Tab", "", {}, {9}},
        {"Tab", "", {.shift = true}, {0, 15}},
        {"c", "KeyC", {.ctrl = true}, {3}},
        {"C", "KeyC", {.shift = true, .ctrl = true}, {3}},
        {"1", "Digit1", {.ctrl = true}, {}},               // Ctrl with a non-letter types nothing
        {"@", "KeyQ", {.ctrl = true, .alt = true}, {64}},  // AltGr
        {"F1", "F1", {}, {0, 59}},
        {"F10", "F10", {.shift = true}, {0, 93}},
        {"F2", "F2", {.ctrl = true}, {0, 95}},
        {"F3", "F3", {.alt = true}, {0, 106}},
        {"ArrowUp", "ArrowUp", {.shift = true}, {0, 72}},
        {"Delete", "Delete", {}, {0, 83}},
        {"x", "KeyX", {.alt = true}, {0, 45}},             // by its place, as in the window
        {"\xE2\x89\x88", "KeyX", {.alt = true}, {0, 45}},  // what a Mac's Option types
        {"x", "", {.alt = true}, {}},                      // no place given
        {"1", "Digit1", {.alt = true}, {0, 120}},
        {"0", "Digit0", {.alt = true}, {0, 129}},
        {"-", "Minus", {.alt = true}, {}},
        // The browser's own, modifiers alone, other characters and junk.
        {"F5", "F5", {}, {}},
        {"F11", "F11", {}, {}},
        {"F12", "F12", {.ctrl = true}, {}},
        {"r", "KeyR", {.meta = true}, {}},
        {"Shift", "ShiftLeft", {.shift = true}, {}},
        {"Dead", "BracketLeft", {}, {}},
        {"\xE2\x82\xAC", "", {}, {}},  // €
        {"\x7F", "", {}, {}},
        {"\x1B", "", {}, {}},
        {"", "", {}, {}},
        {"ab", "", {}, {}},
        {"\xC3", "", {}, {}},  // a cut-off character
        {"KeyA", "KeyA", {.alt = true}, {0, 30}},
    };
    // Meta goes in beside the three PC modifiers as an argument of its own: with it, r gives
    // nothing, so the browser keeps its shortcut.
    for (const auto& c : cases)
        EXPECT_EQ(bytes(platform::pc::dom_key_bytes(
                      c.key, c.code, {c.mods.shift, c.mods.ctrl, c.mods.alt}, c.mods.meta)),
                  c.codes)
            << '"' << c.key << "\" " << c.code;
}

}  // namespace
