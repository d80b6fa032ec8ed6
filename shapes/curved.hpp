// Rounding helpers for the curved generators. Their dot positions depend on
// single-precision working values, so every stored value is forced through
// a 32-bit float and every pixel coordinate is truncated toward zero from a
// sum formed in double.
#pragma once

#include "shapes/word.hpp"

namespace belvo::curved {

// Rounds to single precision even where the compiler could keep excess
// precision in registers.
inline float f32(double v) {
    volatile float f = static_cast<float>(v);
    return f;
}

// Truncation toward zero to a 16-bit coordinate. Values that do not fit
// (or NaN) give -32768, far outside the viewport, instead of undefined
// behaviour.
inline int16 pix(double v) {
    if (!(v > -32769.0 && v < 32768.0)) return INT16_MIN;
    return static_cast<int16>(static_cast<int>(v));
}

// centre + offset, formed without rounding to float first.
inline int16 pix(double centre, float offset) {
    return pix(centre + static_cast<double>(offset));
}

}  // namespace belvo::curved
