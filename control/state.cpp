// The program state: every module-level variable, with its load value.
#include "control/belvo.hpp"

namespace belvo {

int16 debug = 0;
int16 maxshapes = 45;
int16 defaultshape = 20;
int16 select = 0;
int16 dshape = 0;
int16 symmetry = 4;
int16 clearflag = 0;
int16 inhelp = 0;
int16 paused = 0;
int16 writemode = 0;
int16 restart = 0;
int graphicsmode = VGAHI;

int16 scleft, sctop, scright, scbottom;
int16 swleft, swtop, swright, swbottom;
int16 mwleft, mwtop, mwright, mwbottom;
int16 xc, yc;
int16 maxcolor;

int16 x1, y1, x2, y2;
int16 repeats;
int16 shape;
int16 step;
float randfloat;

text_info ti1;
unsigned char* textscrn = nullptr;
palettetype pal1;

int16 rnd(int n) {
    const std::int32_t r = rand();
    return static_cast<int16>((static_cast<std::int32_t>(n) * r) / 32767);
}

void resetstate() {
    debug = 0;
    maxshapes = 45;
    defaultshape = 20;
    select = 0;
    dshape = 0;
    symmetry = 4;
    clearflag = 0;
    inhelp = 0;
    paused = 0;
    writemode = 0;
    restart = 0;
    graphicsmode = VGAHI;
    scleft = sctop = scright = scbottom = 0;
    swleft = swtop = swright = swbottom = 0;
    // The layout setup() computes in VGAHI, so generators can be driven
    // without running start-up first.
    mwleft = 1;
    mwtop = 1;
    mwright = 479;
    mwbottom = 478;
    xc = yc = 239;
    maxcolor = 15;
    x1 = y1 = x2 = y2 = 0;
    repeats = 0;
    shape = 0;
    step = 0;
    randfloat = 0.0f;
    ti1 = text_info{};
    pal1 = palettetype{};
}

}  // namespace belvo
