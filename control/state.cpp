// The program state: every module-level variable, with its load value.
#include "control/belvo.hpp"

namespace belvo {

// Each variable once: its type, its name and its load value, which
// resetstate() puts back. The layout is the one setup() computes in VGAHI,
// so that generators can be driven without running start-up first.
#define BELVO_STATE(X)                   \
    /* Settings and flags */             \
    X(int16, debug, 0)                   \
    X(int16, maxshapes, shapecount)      \
    X(int16, defaultshape, 20)           \
    X(int16, select, 0)                  \
    X(int16, dshape, 0)                  \
    X(int16, symmetry, 4)                \
    X(int16, clearflag, 0)               \
    X(int16, inhelp, 0)                  \
    X(int16, paused, 0)                  \
    X(int16, writemode, 0)               \
    X(int16, restart, 0)                 \
    X(int, graphicsmode, VGAHI)          \
    X(int, graphicserror, grOk)          \
    /* Screen layout */                  \
    X(int16, scleft, 0)                  \
    X(int16, sctop, 0)                   \
    X(int16, scright, 0)                 \
    X(int16, scbottom, 0)                \
    X(int16, swleft, 0)                  \
    X(int16, swtop, 0)                   \
    X(int16, swright, 0)                 \
    X(int16, swbottom, 0)                \
    X(int16, mwleft, 1)                  \
    X(int16, mwtop, 1)                   \
    X(int16, mwright, 479)               \
    X(int16, mwbottom, 478)              \
    X(int16, xc, 239)                    \
    X(int16, yc, 239)                    \
    X(int16, maxcolor, 15)               \
    /* The current pass */               \
    X(int16, x1, 0)                      \
    X(int16, y1, 0)                      \
    X(int16, x2, 0)                      \
    X(int16, y2, 0)                      \
    X(int16, repeats, 0)                 \
    X(int16, shape, 0)                   \
    X(int16, step, 0)                    \
    X(float, randfloat, 0.0f)            \
    /* Saved state */                    \
    X(text_info, ti1, {})                \
    X(unsigned char*, textscrn, nullptr) \
    X(palettetype, pal1, {})             \
    X(time_t, oldt, 0)

#define BELVO_DEFINE(type, name, value) type name = value;
BELVO_STATE(BELVO_DEFINE)
#undef BELVO_DEFINE

int16 rnd(int n) {
    const std::int32_t r = rand();
    return static_cast<int16>((static_cast<std::int32_t>(n) * r) / 32767);
}

void resetstate() {
    // The saved text screen goes back to the heap before it is forgotten.
    free(textscrn);
#define BELVO_RESET(type, name, value) name = value;
    BELVO_STATE(BELVO_RESET)
#undef BELVO_RESET
}

#undef BELVO_STATE

}  // namespace belvo
