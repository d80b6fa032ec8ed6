// String-art corners over the whole main window. In XOR mode a fine random
// spacing turns the overlapping lines into interference patterns.
#include "shapes/word.hpp"

namespace belvo {

using word::w;

void frame1() {
    if (writemode) step = w(rand() % 3 + 1);
    for (int16 i = mwtop; i <= mwbottom; i = w(i + step)) {
        line(mwleft, i, i, mwbottom);
        line(mwright, i, w(mwbottom - i), mwbottom);
        line(mwleft, w(mwbottom - i), i, mwtop);
        line(mwright, w(mwbottom - i), w(mwright - i), mwtop);
        poll();
    }
    restart = 1;
}

void frame2() {
    // From the width on both edges, so every corner keeps to a square.
    const int16 half = w(w(mwright - mwleft) >> 1);
    if (writemode) step = w(rand() % 3 + 1);
    for (int16 i = mwleft; i < half; i = w(i + step)) {
        line(i, mwtop, mwleft, w(half - i));
        line(w(mwright - i), mwtop, mwright, w(half - i));
        line(i, mwbottom, mwleft, w(half + i));
        line(w(mwright - i), mwbottom, mwright, w(half + i));
        poll();
    }
    restart = 1;
}

}  // namespace belvo
