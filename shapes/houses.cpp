// Sequences of rectangles that narrow, flatten, shift or stretch by a
// fixed amount per rectangle. The members differ only in their moves.
#include "shapes/word.hpp"

namespace belvo {

using word::w;

namespace {

// Signs of the moves of (x1, y1, x2, y2) in each of the four loops.
using Moves = int[4][4];

constexpr Moves kHouses1 = {{+1, +1, -1, +1}, {+1, -1, -1, -1}, {-1, -1, +1, -1}, {-1, +1, +1, +1}};
constexpr Moves kHouses2 = {{+1, +1, +1, -1}, {+1, -1, +1, +1}, {-1, -1, -1, +1}, {-1, +1, -1, -1}};
constexpr Moves kHouses3 = {{+1, -1, -1, +1}, {+1, +1, -1, -1}, {-1, +1, +1, -1}, {-1, -1, +1, +1}};
constexpr Moves kHouses4 = {{-1, +1, +1, -1}, {-1, -1, +1, +1}, {+1, -1, -1, +1}, {+1, +1, -1, -1}};

// The loops run one after the other, each for one direction of the second
// corner from the first: right-below, right-above, left-above, left-below.
// A loop whose shrinking side lands on exactly -s hands over to a later
// one for a single extra rectangle.
void houses(int x1, int y1, int x2, int y2, const Moves& moves) {
    // Which way the second corner must lie from the first, per loop.
    constexpr int kSide[4][2] = {{+1, +1}, {+1, -1}, {-1, -1}, {-1, +1}};
    const int16 s = w(step + 1);
    int16 c[4] = {w(x1), w(y1), w(x2), w(y2)};
    for (int loop = 0; loop < 4; ++loop) {
        while (w(kSide[loop][0] * (c[2] - c[0])) >= s && w(kSide[loop][1] * (c[3] - c[1])) >= s) {
            rectangle(c[0], c[1], c[2], c[3]);
            for (int k = 0; k < 4; ++k) c[k] = w(c[k] + moves[loop][k] * s);
            poll();
        }
    }
}

}  // namespace

void houses1(int x1, int y1, int x2, int y2) {
    houses(x1, y1, x2, y2, kHouses1);
}

void houses2(int x1, int y1, int x2, int y2) {
    houses(x1, y1, x2, y2, kHouses2);
}

void houses3(int x1, int y1, int x2, int y2) {
    houses(x1, y1, x2, y2, kHouses3);
}

void houses4(int x1, int y1, int x2, int y2) {
    houses(x1, y1, x2, y2, kHouses4);
}

}  // namespace belvo
