// The PC speaker.
#pragma once

namespace dos {

// Starts a square-wave tone at this pitch; it sounds until nosound().
void sound(unsigned frequency);
void nosound();

}  // namespace dos
