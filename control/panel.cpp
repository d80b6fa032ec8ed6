// The side panel and its clock.
#include <cstring>

#include "control/belvo.hpp"

namespace belvo {

void drawsidewindow() {
    rectangle(swleft, swtop, swright, swbottom);
    setviewport(swleft, swtop, swright, swbottom, 1);
    setfillstyle(SLASH_FILL, 1);
    floodfill(5, 5, 14);
    settextstyle(GOTHIC_FONT, HORIZ_DIR, 6);
    outtextxy(12, 10, "Belvo");
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    outtextxy(47, 80, "Ver 1.0");
    outtextxy(31, 100, "T.R.Holvane");
    // A force of 1 skips the one-minute check, so the clock appears at once on the rebuilt panel.
    currenttime(1);
    outtextxy(35, 450, "ESC to quit");
    outtextxy(39, 465, "H for help");
}

void currenttime(int force) {
    const int currentcolor = getcolor();
    char timestr[17] = "                ";
    const time_t t = time(nullptr);
    // Unforced calls redraw only when 60 seconds have passed since the last draw: with oldt at
    // 1000, 1059 returns and 1060 draws.
    if (force == 0 && static_cast<std::int64_t>(t) < static_cast<std::int64_t>(oldt) + 60) return;
    if (oldt != 0) {
        // Drawing the old text once more in black erases it.
        setcolor(0);
        std::strncpy(timestr, ctime(&oldt), 16);
        gprintf(14, 120, "%s", timestr);
    }
    setcolor(14);
    // Sixteen characters of ctime's text end after the minutes, and the array's 17th element stays
    // zero to terminate them.
    std::strncpy(timestr, ctime(&t), 16);
    gprintf(14, 120, "%s", timestr);
    setcolor(currentcolor);
    oldt = t;
}

}  // namespace belvo
