// SDL key events as the PC keyboard's bytes (platform/present/pc_keys.hpp).
#pragma once

#include <SDL.h>

#include "platform/present/pc_keys.hpp"

namespace platform::sdl {

// The bytes of a key press that SDL_TEXTINPUT does not bring: ESC, Enter,
// Backspace, Tab, Ctrl+letter, the function, cursor and editing keys (the
// keypad's with Num Lock off), and left Alt with a letter or digit. None for
// printable characters, which arrive once as text.
pc::Bytes key_press_bytes(const SDL_Keysym& key);

}  // namespace platform::sdl
