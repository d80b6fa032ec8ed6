// The key handler: one key per call, or every key until the pause ends.
#include "control/belvo.hpp"

namespace belvo {

namespace {

// Turns a waiting key into a command, which either acts at once or leaves a value in the globals
// for the drawing loop to read later. keyhit() reads with getch(), which waits when there is no
// key, so its callers test kbhit() first. The help window calls it as well, and inhelp then makes
// the quit keys and H close that window instead. While paused is set, keyhit() keeps reading and
// obeying keys, which holds up the drawing.
void flushkeys() {
    while (kbhit()) getch();
}

}  // namespace

void keyhit() {
    do {
        // A signed char, as the original read it: codes 128..255 are
        // negative and fall to the unknown-key row.
        const signed char c = static_cast<signed char>(getch());
        switch (c) {
            case 27:
            case 'Q':
            case 'q':
                if (inhelp != 0) {
                    // Ends the loop in helpwindow(); returning at once also skips the pause test
                    // below.
                    inhelp = 0;
                    return;
                }
                flushkeys();
                // The palette has to be set while graphics mode is still on, and the text screen
                // put back once it is off.
                setallpalette(&pal1);
                closegraph();
                restorescrn();
                bombout(0);
            case 'X':
            case 'x':
                if (inhelp != 0) {
                    inhelp = 0;
                    return;
                }
                // Unlike Q, X leaves without restoring the palette or the text screen.
                bombout(0);
            case '!':
                debug = debug == 0 ? 1 : 0;
                break;
            case '+':
                shiftpal(1);
                break;
            case '-':
                shiftpal(-1);
                break;
            case '0':
            case '2':
            case '4':
            case '8':
                // The digit is the value itself: '4' - '0' is 4, one of the cases drawimages()
                // knows.
                symmetry = static_cast<int16>(c - '0');
                break;
            case 'A':
            case 'a':
                // Served by nextshape() after the pass. There is one slot, so the last request
                // before then wins.
                dshape = 1;
                break;
            case 'B':
            case 'b':
                dshape = -1;
                break;
            case 'C':
            case 'c':
                clearflag = 1;
                inhelp = 0;
                break;
            case 'D':
            case 'd':
                setallpalette(&pal1);
                break;
            case 'F':
            case 'f':
                savepic(mwleft + 1, mwtop + 1, mwright - 1, mwbottom - 1, "BELVO.PIC");
                beepme(300, 200);
                break;
            case 'H':
            case 'h':
                if (inhelp != 0)
                    inhelp = 0;
                else
                    helpwindow();
                break;
            case 'L':
            case 'l':
                // A nonzero select stops nextshape() from choosing at random.
                select = shape;
                break;
            case 'M':
            case 'm':
                randompalette();
                break;
            case 'O':
            case 'o':
                dshape = 2;
                break;
            case 'P':
            case 'p':
                paused = paused == 0 ? 1 : 0;
                break;
            case 'R':
            case 'r':
                select = 0;
                break;
            case 'S':
            case 's':
                gotodos();
                // Drops the mirror images still to be drawn in this pass.
                restart = 1;
                break;
            case 'T':
            case 't':
                twocolor();
                break;
            case 'W':
            case 'w':
                writemode = writemode == 0 ? 1 : 0;
                break;
            default:
                peep();
                flushkeys();
                break;
        }
    } while (paused != 0);
}

}  // namespace belvo
