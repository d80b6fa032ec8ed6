// A line, a triangle with the window centre, and three fields of parallel
// lines spreading from the middle of the window.
#include "shapes/word.hpp"

namespace belvo {

using word::mid;
using word::w;

namespace {

// Keys typed before a field starts are dropped, not executed.
void discardkeys() {
    while (kbhit()) getch();
}

}  // namespace

void lines1(int x1, int y1, int x2, int y2) {
    line(x1, y1, x2, y2);
}

void lines2(int x1, int y1, int x2, int y2) {
    line(x1, y1, x2, y2);
    line(x1, y1, xc, yc);
    line(x2, y2, xc, yc);
}

void lines3(int x1, int y1, int x2, int y2) {
    const int16 di = w(rnd(3) + 1);
    const int16 midy = mid(y1, y2);
    for (int16 i = 0; i <= midy; i = w(i + di)) {
        line(x1, w(midy + i), x2, w(midy + i));
        line(x1, w(midy - i), x2, w(midy - i));
        poll();
    }
    setwritemode(writemode);
    restart = 1;
}

void lines4(int x1, int y1, int x2, int y2) {
    const int16 di = w(rnd(3) + 1);
    const int16 midx = mid(x1, x2);
    discardkeys();
    for (int16 i = 0; i <= midx; i = w(i + di)) {
        line(w(midx + i), y1, w(midx + i), y2);
        line(w(midx - i), y1, w(midx - i), y2);
        poll();
    }
    setwritemode(writemode);
    restart = 1;
}

void lines5(int x1, int y1, int x2, int y2) {
    const int16 di = w(rnd(3) + 1);
    const int16 dy1 = w(y1) <= w(y2) ? 2 : -2;
    const int16 dy2 = w(-dy1);
    const int16 midx = mid(x1, x2);
    int16 ay = w(y1), by = w(y2);
    setwritemode(XOR_PUT);
    discardkeys();
    for (int16 i = 0; i <= midx; i = w(i + di)) {
        line(w(midx + i), ay, w(midx + i), by);
        line(w(midx - i), ay, w(midx - i), by);
        ay = w(ay + dy1);
        by = w(by + dy2);
        poll();
    }
    setwritemode(writemode);
    restart = 1;
}

}  // namespace belvo
