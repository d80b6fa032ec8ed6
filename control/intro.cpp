// The title screen, shown once at start-up until a key waits.
#include "control/belvo.hpp"

namespace belvo {

// Draws the title page between screenoff() and screenon(), then flashes the prompt until a key
// waits. That key is not read here: setup() discards it before the drawing loop starts.
void intro() {
    const int colornum = 2;
    screenoff();
    setcolor(14);
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    rectangle(scleft, sctop, scright, scbottom);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    rectangle(scleft + 6, sctop + 6, scright - 6, scbottom - 6);
    setfillstyle(BKSLASH_FILL, 1);
    // Spreads from (15, 15) up to colour 14, so the inner frame must already be drawn.
    floodfill(15, 15, 14);
    setcolor(0);
    setusercharsize(6, 1, 6, 1);
    settextstyle(GOTHIC_FONT, HORIZ_DIR, 0);
    int i;
    // Eight copies in colour 0, from (70, 25) to (77, 32), trail the bright one; i is 8 afterwards
    // and puts that at (78, 33).
    for (i = 0; i < 8; i++) outtextxy(i + 70, i + 25, "Belvo");
    setcolor(14);
    outtextxy(i + 70, i + 25, "Belvo");
    settextstyle(SMALL_FONT, HORIZ_DIR, 5);
    outtextxy(130, 270, "A random VGA graphics generator by T.R.Holvane");
    outtextxy(15, 459, "Created: February 13, 1991");
    outtextxy(567, 459, "Ver 1.0");
    settextstyle(GOTHIC_FONT, HORIZ_DIR, 2);
    setcolor(colornum);
    outtextxy(265, 320, "Press a key!");
    while (kbhit()) getch();
    screenon();
    palettetype p;
    while (kbhit() == 0) {
        getpalette(&p);
        // Changing the palette entry flashes the prompt without redrawing it.
        p.colors[colornum] = p.colors[colornum] == 9 ? 11 : 9;
        setallpalette(&p);
        delay(200);
    }
    screenoff();
    cleardevice();
    screenon();
}

}  // namespace belvo
