/*
 * Turns one SDL key press into the bytes the program reads, or into none when the press is left to
 * arrive as text. Keypad keys are first folded onto the cursor keys, then named keys are looked
 * up, then left Alt and Ctrl combinations are tried, and the first match decides. No state is kept
 * between presses, so the result depends on the event alone.
 */
#include "platform/backends/sdl/keyboard.hpp"

#include <optional>

namespace platform::sdl {
namespace {

// The keypad's cursor keys type digits while Num Lock is on.
SDL_Keycode keypad_as_cursor(SDL_Keycode sym, Uint16 mod) {
    // A keypad digit that stays as it is matches nothing in named_key(), so the digit is left to
    // the text event.
    if (mod & KMOD_NUM) return sym;
    switch (sym) {
        case SDLK_KP_8:
            return SDLK_UP;
        case SDLK_KP_2:
            return SDLK_DOWN;
        case SDLK_KP_4:
            return SDLK_LEFT;
        case SDLK_KP_6:
            return SDLK_RIGHT;
        case SDLK_KP_7:
            return SDLK_HOME;
        case SDLK_KP_1:
            return SDLK_END;
        case SDLK_KP_9:
            return SDLK_PAGEUP;
        case SDLK_KP_3:
            return SDLK_PAGEDOWN;
        case SDLK_KP_0:
            return SDLK_INSERT;
        case SDLK_KP_PERIOD:
            return SDLK_DELETE;
        default:
            return sym;
    }
}

std::optional<pc::Key> named_key(SDL_Keycode sym) {
    // The sum needs pc::Key to number F1 to F12 in a row, as SDL does: F5 is SDLK_F1 + 4 and
    // becomes Key::F1 + 4.
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return static_cast<pc::Key>(static_cast<int>(pc::Key::F1) +
                                    static_cast<int>(sym - SDLK_F1));
    switch (sym) {
        case SDLK_ESCAPE:
            return pc::Key::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return pc::Key::Enter;
        case SDLK_BACKSPACE:
            return pc::Key::Backspace;
        case SDLK_TAB:
            return pc::Key::Tab;
        case SDLK_UP:
            return pc::Key::Up;
        case SDLK_DOWN:
            return pc::Key::Down;
        case SDLK_LEFT:
            return pc::Key::Left;
        case SDLK_RIGHT:
            return pc::Key::Right;
        case SDLK_HOME:
            return pc::Key::Home;
        case SDLK_END:
            return pc::Key::End;
        case SDLK_PAGEUP:
            return pc::Key::PageUp;
        case SDLK_PAGEDOWN:
            return pc::Key::PageDown;
        case SDLK_INSERT:
            return pc::Key::Insert;
        case SDLK_DELETE:
            return pc::Key::Delete;
        default:
            return std::nullopt;
    }
}

// The letter or digit a key is on a US keyboard, by its place.
char key_place(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
    // Scancodes run from 1 to 9 and then 0, so 0 falls outside the range above.
    if (scancode == SDL_SCANCODE_0) return '0';
    return 0;
}

}  // namespace

pc::Bytes key_press_bytes(const SDL_Keysym& key) {
    const SDL_Keycode sym = keypad_as_cursor(key.sym, key.mod);
    const pc::Mods mods{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0,
                        (key.mod & KMOD_ALT) != 0};
    // Named keys go first, with their modifiers passed along, so Alt+F4 or Ctrl+Left never reaches
    // the letter rules below.
    if (const auto named = named_key(sym)) return pc::key_bytes(*named, mods);
    // Right Alt is AltGr on many layouts and types characters: only the
    // left one makes Alt keys.
    if ((key.mod & KMOD_LALT) && !mods.ctrl) return pc::alt_key(key_place(key.scancode));
    if (mods.ctrl && !mods.alt) {
        if (sym >= SDLK_a && sym <= SDLK_z) return pc::ctrl_letter(static_cast<char>(sym));
        // A layout without Latin letters: the key's place on a US keyboard.
        if (sym >= 0x80) {
            const char c = key_place(key.scancode);
            // Digits and the 0 of an unknown place sort below 'a' and are dropped. A Cyrillic key
            // in the place of C has a symbol above 0x80 and still gives Ctrl+C.
            if (c >= 'a') return pc::ctrl_letter(c);
        }
    }
    // Plain characters end here, and so does Ctrl together with either Alt.
    return {};
}

}  // namespace platform::sdl
