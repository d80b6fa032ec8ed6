// 16-bit arithmetic for the straight-edged generators. The original kept
// every coordinate and counter in a 16-bit int; these helpers wrap, shift
// and compare exactly as that did, so mirrored or odd inputs give the same
// figures.
#pragma once

#include "control/belvo.hpp"

namespace belvo::word {

inline int16 w(int v) {
    return static_cast<int16>(v);
}

// Midpoint: the 16-bit sum shifted right (rounds toward minus infinity).
inline int16 mid(int a, int b) {
    return w(w(a + b) >> 1);
}

inline int16 lo(int a, int b) {
    const int16 p = w(a), q = w(b);
    return p < q ? p : q;
}

inline int16 hi(int a, int b) {
    const int16 p = w(a), q = w(b);
    return p > q ? p : q;
}

// |a - b| of the 16-bit difference.
inline int16 dist(int a, int b) {
    const int16 d = w(w(a) - w(b));
    return w(d < 0 ? -d : d);
}

}  // namespace belvo::word
