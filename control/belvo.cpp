// The main module: start-up, exit, the endless drawing loop with its mirror
// images, and the shape catalogue.
#include <cmath>

#include "control/belvo.hpp"

namespace belvo {

namespace {

// Runs the program from the VGA check to its exit: main() reads the shape number, setup() builds
// the screen, and an endless loop picks two points and draws passes with them. onepass() takes a
// key, sets the random values of the pass, draws the mirror images through drawshape(), then
// refreshes the clock and lets nextshape() choose what follows. The parts share their state
// through globals: keyhit() leaves requests such as dshape and clearflag there, to be served
// between passes. The loop has no end of its own, so the run finishes in bombout().
int16 sub16(int a, int b) {
    return static_cast<int16>(a - b);
}

// Draws one pass: every mirror image the symmetry asks for, in order,
// stopping early when a whole-window shape or the shell sets restart.
void drawimages() {
    const int16 r = mwright;
    const int16 b = mwbottom;
    // Both points are copied before drawing starts. Rows 0 to 3 swap x and y, and r - x or b - y
    // mirrors: with r = 479, the point (100, 50) becomes (379, 50) in row 6.
    const int16 images[8][4] = {
        {y1, x1, y2, x2},
        {sub16(b, y1), x1, sub16(b, y2), x2},
        {y1, sub16(r, x1), y2, sub16(r, x2)},
        {sub16(b, y1), sub16(r, x1), sub16(b, y2), sub16(r, x2)},
        {sub16(r, x1), sub16(b, y1), sub16(r, x2), sub16(b, y2)},
        {x1, sub16(b, y1), x2, sub16(b, y2)},
        {sub16(r, x1), y1, sub16(r, x2), y2},
        {x1, y1, x2, y2},
    };
    int first;
    // The rows are ordered so that an earlier start adds images: 8 draws rows 0 to 7, 4 draws 4 to
    // 7, 2 draws 6 and 7, and 0 draws just the unmirrored last row. symmetry is read once here, so
    // a key pressed during the pass counts from the next one.
    switch (symmetry) {
        case 8:
            first = 0;
            break;
        case 4:
            first = 4;
            break;
        case 2:
            first = 6;
            break;
        case 0:
            first = 7;
            break;
        default:
            return;
    }
    for (int i = first; i < 8; i++) {
        drawshape(images[i][0], images[i][1], images[i][2], images[i][3]);
        if (i < 7 && restart) break;
    }
}

// Serves a pending shape request, then picks the next shape in random mode.
void nextshape() {
    // Serving a request also writes select, which ends random mode: the shape found here stays
    // until another key changes it. Stepping ahead from maxshapes wraps to 1.
    switch (dshape) {
        case -1:
            // From random mode (select 0) the back step wraps as it does from 1.
            select = select <= 1 ? maxshapes : static_cast<int16>(select - 1);
            shape = select;
            break;
        case 1:
            select = select == maxshapes ? static_cast<int16>(1) : static_cast<int16>(select + 1);
            shape = select;
            break;
        case 2:
            select = static_cast<int16>(rnd(maxshapes - 1) + 1);
            shape = select;
            break;
        default:
            break;
    }
    dshape = 0;
    if (select == 0) {
        shape = static_cast<int16>(rnd(maxshapes) + 1);
        // rnd(n) returns n itself when rand() gives 32767, so the sum above can reach maxshapes +
        // 1.
        if (shape > maxshapes) shape = maxshapes;
    }
}

void onepass() {
    if (kbhit()) keyhit();
    // step and randfloat are chosen once a pass, so that the mirror images all use the same
    // values. step is 1..10, or 11 when rand() gives 32767.
    step = static_cast<int16>(rnd(10) + 1);
    const int t = rnd(300);
    // t is 0..300, which makes this 0.001 to 3.001; the small addend keeps it above zero.
    randfloat = static_cast<float>(static_cast<float>(t) / 100.0f + 0.001);
    drawimages();
    // Cleared after the images, not before: a restart set by the key read at the top of the pass
    // must still stop drawimages() after its first image.
    restart = 0;
    // The clock belongs to the panel's viewport. The main window's has to be set again before the
    // next shape, whose coordinates are relative to it.
    setviewport(swleft, swtop, swright, swbottom, 1);
    currenttime(0);
    setviewport(mwleft, mwtop, mwright, mwbottom, 1);
    nextshape();
    if (clearflag)
        clearwindow(-1, -1, mwright + 1, mwbottom + 1, -1, 0);
    else
        setcolor(rnd(maxcolor));
    // The W key just flips the variable; this call passes it to the library for the next pass.
    setwritemode(writemode);
}

}  // namespace

int main(int argc, char** argv) {
    if (isvga() == 0) bombout(exitnotvga);
    // The cast to 16 bits comes before the range test, so 65537 counts as 1. Text that is no
    // number gives 0, random mode.
    if (argc > 1 && argv[1] != nullptr) select = static_cast<int16>(atol(argv[1]));
    if (select > maxshapes || select < 0) select = 0;
    // nextshape() first runs after a pass, so in random mode the first pass needs a shape from
    // here.
    shape = select != 0 ? select : defaultshape;
    setup();
    for (;;) {
        x1 = rnd(mwright);
        y1 = rnd(mwbottom);
        // Repeats until the points lie at least 10 pixels apart: an offset of (6, 8) is exactly 10
        // and is kept, (6, 7) is about 9.2 and is drawn again.
        do {
            x2 = rnd(mwright);
            y2 = rnd(mwbottom);
        } while (std::hypot(static_cast<double>(sub16(x1, x2)),
                            static_cast<double>(sub16(y1, y2))) < 10.0f);
        // The loop below decrements after its test: a 3 gives three passes, during which repeats
        // reads 2, 1 and 0.
        repeats = static_cast<int16>(rnd(6) + 1);
        while (repeats-- != 0) onepass();
    }
}

// The order matters: driver and font are registered before initgraph() and the title screen use
// them, and the text screen is saved before graphics mode replaces it.
void setup() {
    if (registerbgidriver(EGAVGA_driver) < 0) bombout(exitnodriver);
    if (registerbgifont(gothic_font) < 0) bombout(exitnofont);
    storescrn();
    initgraphics();
    maxcolor = static_cast<int16>(getmaxcolor());
    scleft = 0;
    sctop = 0;
    scright = static_cast<int16>(getmaxx());
    scbottom = static_cast<int16>(getmaxy());
    if (debug == 0) intro();
    // Taken after intro(), so pal1 holds the palette as the title screen left it; the D and Q keys
    // return to this copy.
    getpalette(&pal1);
    // Keeps the low 16 bits of the time, which allows 65536 different seeds.
    srand(static_cast<unsigned>(time(nullptr)) & 0xFFFFu);
    // The panel takes what the square main window leaves: columns 480 to 639 on a 640 x 480
    // screen.
    swleft = static_cast<int16>(scbottom + 1);
    swtop = sctop;
    swright = scright;
    swbottom = scbottom;
    setcolor(14);
    screenoff();
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    rectangle(scleft, sctop, scright, scbottom);
    drawsidewindow();
    // One pixel inside the frame: 1, 1 to 479, 478 on a 640 x 480 screen. The mainwindow constant
    // in the header repeats these figures and must change with them.
    mwleft = static_cast<int16>(scleft + 1);
    mwtop = static_cast<int16>(sctop + 1);
    mwbottom = static_cast<int16>(scbottom - 1);
    mwright = static_cast<int16>(mwbottom + 1);
    // Relative to the main window's viewport, not the screen: (479 - 1) >> 1 is 239.
    xc = yc = static_cast<int16>((mwright - mwleft) >> 1);
    drawmainwindow();
    while (kbhit()) getch();
    screenon();
}

void initgraphics() {
    int Driver = DETECT;
    initgraph(&Driver, &graphicsmode, "");
    const int error = graphresult();
    if (error != grOk) {
        graphicserror = error;
        // Leaves graphics mode first, so that the message from bombout() appears on a text screen.
        closegraph();
        bombout(exitinitgraph);
    }
}

void drawmainwindow() {
    setviewport(mwleft, mwtop, mwright, mwbottom, 1);
    // Adding 1 keeps out colour 0, the background.
    setcolor(rnd(maxcolor - 1) + 1);
    overscan(1);
}

void storescrn() {
    gettextinfo(&ti1);
    // Two bytes a cell, character and attribute: 80 x 25 takes 4000.
    textscrn = static_cast<unsigned char*>(
        malloc(static_cast<std::size_t>(ti1.screenwidth) * 2u * ti1.screenheight));
    if (textscrn == nullptr) bombout(exitnomemory);
    if (gettext(ti1.winleft, ti1.wintop, ti1.winright, ti1.winbottom, textscrn) == 0)
        bombout(exitnocopy);
}

void restorescrn() {
    // textmode() comes first because it resets the window, colours and contents. The window
    // precedes gotoxy(), whose position is relative to it.
    textmode(ti1.currmode);
    window(ti1.winleft, ti1.wintop, ti1.winright, ti1.winbottom);
    textattr(ti1.attribute);
    gotoxy(ti1.curx, ti1.cury);
    puttext(ti1.winleft, ti1.wintop, ti1.winright, ti1.winbottom, textscrn);
}

// Restores neither palette nor text screen; a caller that wants them back does so beforehand.
// Status 0 is silent unless debug is set, and other statuses beep.
[[noreturn]] void bombout(int errorlevel) {
    if (errorlevel != 0) beepme(500, 100);
    switch (errorlevel) {
        case 0:
            if (debug != 0) {
                printf("shape          =    %d\n", shape);
                printf("maxshapes      =    %d\n", maxshapes);
                printf("default shape  =    %d\n", defaultshape);
                printf("randfloat      =    %f\n", static_cast<double>(randfloat));
                printf("step           =    %d\n", step);
                printf("select         =    %d\n", select);
                printf("symmetry       =    %d\n", symmetry);
                printf("maxcolor       =    %d\n", maxcolor);
                printf("writemode      =    %d\n", writemode);
                printf("repeats        =    %d\n", repeats);
                printf("vid mode       =    %Xh\n", static_cast<unsigned>(graphicsmode));
                printf("(x1,y1)        =    (%d,%d)\n", x1, y1);
                printf("(x2,y2)        =    (%d,%d)\n", x2, y2);
                printf("(xc,yc)        =    (%d,%d)\n", xc, yc);
            }
            break;
        case exitinitgraph:
            printf("initgraph() error: %s\n", grapherrormsg(graphicserror));
            break;
        case exitnomemory:
            printf("Could not allocate enough memory for text screen\n");
            break;
        case exitnocopy:
            printf("Could not copy screen text to allocated memory\n");
            break;
        case exitnodriver:
            printf("registerbgidriver() failed for EGAVGA_driver\n");
            break;
        case exitnofont:
            printf("registerbgifont() failed for gothic_font\n");
            break;
        case exitnotvga:
            printf("Sorry, this doesn't look like a VGA system to me!\n");
            break;
        default:
            break;
    }
    exit(errorlevel);
}

// Indexed by shape number, so the order must follow the cases of drawshape(). Entries 43 to 45
// share tile() and are told apart by size.
const char* const routinenames[shapecount + 1] = {
    "",          "bar1",       "bows2",     "boxes1",    "boxes2",    "bows3",     "bows4",
    "boxes3",    "butterfly1", "circles1",  "circles2",  "circles3",  "curve1",    "ellipses1",
    "ellipses2", "ellipses3",  "ellipses4", "ellipses5", "ellipses6", "ellipses7", "ellipses8",
    "ekses1",    "ekses2",     "frame1",    "frame2",    "fans1",     "houses1",   "houses2",
    "houses3",   "houses4",    "streaks3",  "lines1",    "lines2",    "lines3",    "lines4",
    "lines5",    "poly1",      "stars1",    "streaks1",  "streaks2",  "vee1",      "wings1",
    "bar2",      "tile 9x9",   "tile 7x7",  "tile 5x5"};

// The parameters hide the globals of the same names and carry the mirrored points; shape, step and
// randfloat still come from the globals. A number outside 1..45 draws nothing.
void drawshape(int x1, int y1, int x2, int y2) {
    switch (shape) {
        case 1:
            bar1(x1, y1, x2, y2);
            break;
        case 2:
            bows2(x1, y1, x2, y2);
            break;
        case 3:
            boxes1(x1, y1, x2, y2);
            break;
        case 4:
            boxes2(x1, y1, x2, y2);
            break;
        case 5:
            bows3(x1, y1, x2, y2);
            break;
        case 6:
            bows4(x1, y1, x2, y2);
            break;
        case 7:
            boxes3(x1, y1, x2, y2);
            break;
        case 8:
            butterfly1(x1, y1, x2, y2);
            break;
        case 9:
            circles1(x1, y1, x2, y2);
            break;
        case 10:
            circles2(x1, y1, x2, y2, randfloat);
            break;
        case 11:
            circles3(x1, y1, x2, y2, randfloat);
            break;
        case 12:
            curve1(x1, y1, x2, y2);
            break;
        case 13:
            ellipses1(x1, y1, x2, y2);
            break;
        case 14:
            ellipses2(x1, y1, x2, y2);
            break;
        case 15:
            ellipses3(x1, y1, x2, y2);
            break;
        case 16:
            ellipses4(x1, y1, x2, y2);
            break;
        case 17:
            ellipses5(x1, y1, x2, y2);
            break;
        case 18:
            ellipses6(x1, y1, x2, y2);
            break;
        case 19:
            ellipses7(x1, y1, x2, y2);
            break;
        case 20:
            ellipses8(x1, y1, x2, y2);
            break;
        case 21:
            ekses1(x1, y1, x2, y2);
            break;
        case 22:
            ekses2(x1, y1, x2, y2);
            break;
        case 23:
            frame1();
            break;
        case 24:
            frame2();
            break;
        case 25:
            fans1(x1, y1, x2, y2);
            break;
        case 26:
            houses1(x1, y1, x2, y2);
            break;
        case 27:
            houses2(x1, y1, x2, y2);
            break;
        case 28:
            houses3(x1, y1, x2, y2);
            break;
        case 29:
            houses4(x1, y1, x2, y2);
            break;
        case 30:
            streaks3(x1, y1, y2);
            break;
        case 31:
            lines1(x1, y1, x2, y2);
            break;
        case 32:
            lines2(x1, y1, x2, y2);
            break;
        case 33:
            lines3(mwleft - 1, mwtop, mwright, mwbottom);
            break;
        case 34:
            lines4(mwleft - 1, mwtop, mwright, mwbottom);
            break;
        case 35:
            lines5(mwleft, mwtop, mwright, mwbottom);
            break;
        case 36:
            poly1(x2, y1, x2, y2);
            break;
        case 37:
            stars1(x1, y1, x2, y2, randfloat);
            break;
        case 38:
            streaks1(x1, y1, x2, y2);
            break;
        case 39:
            streaks2(x1, y1, x2);
            break;
        case 40:
            vee1(x1, y1, x2, y2);
            break;
        case 41:
            wings1(x1, y1, x2, y2);
            break;
        case 42:
            bar2(x1, y1, x2, y2);
            break;
        case 43:
            // Reduces step to 0..4: a step of 7 gives 2.
            tile(mwleft, mwtop, mwright, mwbottom, 9, step % 5);
            break;
        case 44:
            tile(mwleft, mwtop, mwright, mwbottom, 7, step % 5);
            break;
        case 45:
            tile(mwleft, mwtop, mwright, mwbottom, 5, step % 5);
            break;
        default:
            break;
    }
}

}  // namespace belvo
