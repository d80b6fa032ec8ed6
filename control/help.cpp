// The help window: a modal list of the command keys over the main window,
// with the picture under it saved and put back when it closes.
#include "control/belvo.hpp"

namespace belvo {

namespace {

struct helpline {
    int y;
    const char* text;
};

const helpline helplines[] = {
    {45, "0      no symmetry"},     {60, "2,4,8  n-way symmetry"},  {75, "A      Ahead 1 shape"},
    {90, "B      Back 1 shape"},    {105, "C      Clear window"},   {120, "D      Default colors"},
    {135, "H      Help window"},    {150, "L      Lock in shape"},  {165, "M      Mix up colors"},
    {180, "O      Pick one shape"}, {195, "P      Pause/restart"},  {210, "R      Random shapes"},
    {225, "S      Shell to DOS"},   {240, "T      Two-color mode"}, {255, "W      XOR Write mode"},
    {270, "+,-    shift colors"},   {285, "!      toggle debug"},   {305, "   Q,X,ESC to quit"},
};

void flushkeys() {
    while (kbhit()) getch();
}

}  // namespace

void helpwindow() {
    const int left = 40;
    const int top = 40;
    const int right = left + 200;
    const int bottom = top + 325;
    const int col = getcolor();
    const int m = 15;
    viewporttype v;
    getviewsettings(&v);
    heapblock image_buf{malloc(imagesize(left, top, right, bottom))};
    if (image_buf.block == nullptr) {
        // Without room for the picture under it the window cannot be put
        // away again, so it does not open.
        peep();
        return;
    }
    inhelp = 1;
    getimage(left, top, right, bottom, image_buf.block);
    setviewport(left + 1, top + 1, right - 1, bottom - 1, 1);
    setcolor(14);
    clearviewport();
    rectangle(2, 2, right - left - 4, bottom - top - 4);
    outtextxy(m + 10, 15, "Belvo's Help Window");
    line(2, 35, right - left - 4, 35);
    for (const helpline& h : helplines) outtextxy(m, h.y, h.text);

    while (inhelp != 0) {
        flushkeys();
        while (kbhit() == 0) {}
        if (kbhit() != 0) keyhit();
    }
    flushkeys();
    setviewport(v.left, v.top, v.right, v.bottom, v.clip);
    putimage(left, top, image_buf.block, COPY_PUT);
    free(image_buf.block);
    image_buf.block = nullptr;
    setcolor(col);
}

}  // namespace belvo
