// Belvo: the program state and the routines of every module.
//
// All state is module-level and lives for the whole run. Coordinates,
// counters and flags are 16-bit signed integers, as the original kept them;
// randfloat is a 32-bit float.
#pragma once

#include <cstdint>

#include "platform/dos/bios.hpp"
#include "platform/dos/clib.hpp"
#include "platform/dos/console.hpp"
#include "platform/dos/speaker.hpp"
#include "platform/dos/timer.hpp"
#include "platform/graphics/graphics.hpp"

namespace belvo {

// The library calls the program makes, by their classic names.
using namespace bgi;
using dos::atol;
using dos::ctime;
using dos::delay;
using dos::exit;
using dos::fclose;
using dos::fopen;
using dos::free;
using dos::getch;
using dos::gettext;
using dos::gettextinfo;
using dos::gotoxy;
using dos::int86;
using dos::kbhit;
using dos::malloc;
using dos::nosound;
using dos::printf;
using dos::putc;
using dos::puttext;
using dos::rand;
using dos::REGS;
using dos::sound;
using dos::srand;
using dos::system;
using dos::text_info;
using dos::textattr;
using dos::textmode;
using dos::time;
using dos::window;
using FILE = dos::FILE;
using time_t = dos::time_t;

using int16 = std::int16_t;

// --- Settings and flags -------------------------------------------------------
extern int16 debug;
extern int16 maxshapes;
extern int16 defaultshape;
extern int16 select;
extern int16 dshape;
extern int16 symmetry;
extern int16 clearflag;
extern int16 inhelp;
extern int16 paused;
extern int16 writemode;
extern int16 restart;
extern int graphicsmode;
// The code graphresult() gave when initgraph failed, kept for bombout(1):
// reading it clears the library's copy, and closegraph() may set another.
extern int graphicserror;

// --- Screen layout (screen coordinates) ---------------------------------------
extern int16 scleft, sctop, scright, scbottom;
extern int16 swleft, swtop, swright, swbottom;
extern int16 mwleft, mwtop, mwright, mwbottom;
extern int16 xc, yc;
extern int16 maxcolor;

// --- The current pass -----------------------------------------------------------
extern int16 x1, y1, x2, y2;
extern int16 repeats;
extern int16 shape;
extern int16 step;
extern float randfloat;

// --- Saved state ----------------------------------------------------------------
extern text_info ti1;
extern unsigned char* textscrn;
extern palettetype pal1;
// The time whose text the panel's clock shows; 0 while nothing is shown.
extern time_t oldt;

// A block taken with malloc, given back on every way out of its scope,
// also when the platform ends the run by unwinding from inside a library
// call (a timeout, the window closed).
struct heapblock {
    void* block;
    explicit heapblock(void* b) : block(b) {}
    heapblock(const heapblock&) = delete;
    heapblock& operator=(const heapblock&) = delete;
    ~heapblock() {
        if (block != nullptr) free(block);
    }
};

// (n * rand()) / 32767 in 32-bit arithmetic: 0..n, n only for rand() = 32767.
int16 rnd(int n);

// Puts every variable above back to its load value, the saved text screen
// freed (tests run the program more than once in one process).
void resetstate();

// --- What the platform asks of the program -----------------------------------
// The statuses bombout() ends the program with, besides 0.
inline constexpr int exitinitgraph = 1;  // initgraph() failed
inline constexpr int exitnomemory = 2;   // no memory for the text screen's copy
inline constexpr int exitnocopy = 3;     // the text screen could not be copied
inline constexpr int exitnodriver = 4;   // registerbgidriver() failed
inline constexpr int exitnofont = 5;     // registerbgifont() failed
inline constexpr int exitnotvga = 6;     // isvga() said no

// Where setup() puts the main window on the 640 x 480 screen, in screen
// coordinates: inside the screen's frame, square, left of the panel.
struct windowrect {
    int left, top, right, bottom;
};
inline constexpr windowrect mainwindow{1, 1, 479, 478};

// The shape numbers, 1..shapecount (0: random shapes).
inline constexpr int shapecount = 45;

// The name of the routine drawshape() draws each shape number with, as
// the main loop calls it ("" for 0, which draws nothing).
extern const char* const routinenames[shapecount + 1];

// --- Program control (control/) ----------------------------------------------
int main(int argc, char** argv);
void setup();
void initgraphics();
void drawmainwindow();
void storescrn();
void restorescrn();
[[noreturn]] void bombout(int errorlevel);
void drawshape(int x1, int y1, int x2, int y2);
void keyhit();
void helpwindow();
void drawsidewindow();
void currenttime(int force);
int gprintf(int x, int y, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void intro();
void gotodos();

// --- Generator toolkit ----------------------------------------------------------
void newfill(int type);
int quadrant(int x1, int y1, int x2, int y2);
// The key poll: kbhit() and, when a key waits, keyhit().
void poll();

// --- Straight-edged shapes (shapes/) --------------------------------------------
void bar1(int x1, int y1, int x2, int y2);
void bar2(int x1, int y1, int x2, int y2);
void boxes1(int x1, int y1, int x2, int y2);
void boxes2(int x1, int y1, int x2, int y2);
void boxes3(int x1, int y1, int x2, int y2);
void bows2(int x1, int y1, int x2, int y2);
void bows3(int x1, int y1, int x2, int y2);
void bows4(int x1, int y1, int x2, int y2);
void butterfly1(int x1, int y1, int x2, int y2);
void wings1(int x1, int y1, int x2, int y2);
void vee1(int x1, int y1, int x2, int y2);
void fans1(int x1, int y1, int x2, int y2);
void frame1();
void frame2();
void poly1(int x1, int y1, int x2, int y2);
void ekses1(int x1, int y1, int x2, int y2);
void ekses2(int x1, int y1, int x2, int y2);
void houses1(int x1, int y1, int x2, int y2);
void houses2(int x1, int y1, int x2, int y2);
void houses3(int x1, int y1, int x2, int y2);
void houses4(int x1, int y1, int x2, int y2);
void lines1(int x1, int y1, int x2, int y2);
void lines2(int x1, int y1, int x2, int y2);
void lines3(int x1, int y1, int x2, int y2);
void lines4(int x1, int y1, int x2, int y2);
void lines5(int x1, int y1, int x2, int y2);
void tile(int left, int top, int right, int bottom, int n, int op);

// --- Curved shapes (shapes/) ----------------------------------------------------
void circles1(int x1, int y1, int x2, int y2);
void circles2(int x1, int y1, int x2, int y2, float rfloat);
void circles3(int x1, int y1, int x2, int y2, float rfloat);
void ellipses1(int x1, int y1, int x2, int y2);
void ellipses2(int x1, int y1, int x2, int y2);
void ellipses3(int x1, int y1, int x2, int y2);
void ellipses4(int x1, int y1, int x2, int y2);
void ellipses5(int x1, int y1, int x2, int y2);
void ellipses6(int x1, int y1, int x2, int y2);
void ellipses7(int x1, int y1, int x2, int y2);
void ellipses8(int x1, int y1, int x2, int y2);
void streaks1(int x1, int y1, int x2, int y2);
void streaks2(int x1, int y1, int x2);
void streaks3(int x1, int y1, int y2);
void stars1(int x1, int y1, int x2, int y2, float rfloat);
void curve1(int x1, int y1, int x2, int y2);

// --- Effects (effects/) ---------------------------------------------------------
int clearwindow(int minx, int miny, int maxx, int maxy, int wipe, int color);
void randompalette();
void shiftpal(int shift);
void twocolor();
void bichrome(int color1, int color2);
int isvga();
void overscan(int color);
void screenoff();
void screenon();
void beepme(int frequency, int duration);
void peep();

// --- Picture file (picture/) ----------------------------------------------------
int savepic(int minx, int miny, int maxx, int maxy, const char* filename);

}  // namespace belvo
