// The pace a host's slower and faster keys step to (Ctrl+F11 and Ctrl+F12
// in the window): a ladder of powers of two, 0.125x .. 1x .. 1024x, then 0,
// as fast as possible. From there slower gives 1024x; 0.125x is the slowest
// step. A pace between steps (a --speed of 0.3 or 3) goes to the next step
// in the direction asked, so every walk comes back to where the ladder was
// entered.
#pragma once

namespace platform::present {

double next_pace(double pace, bool faster);

}  // namespace platform::present
