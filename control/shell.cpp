// The shell to DOS: a prompt box, the command interpreter, and the screen
// rebuilt afterwards with an empty main window.
#include "control/belvo.hpp"

namespace belvo {

void gotodos() {
    setwritemode(COPY_PUT);
    setcolor(0);
    for (int i = yc - 5; i <= yc + 11; i++) line(xc - 148, i, xc + 150, i);
    setcolor(15);
    rectangle(xc - 149, yc - 6, xc + 151, yc + 12);
    gprintf(xc - 140, yc, "Ready to shell to DOS - Press a key");
    getch();
    restorecrtmode();
    system("COMMAND.COM");
    setgraphmode(graphicsmode);
    screenoff();
    setcolor(14);
    rectangle(scleft, sctop, scright, scbottom);
    drawsidewindow();
    drawmainwindow();
    setwritemode(writemode);
    screenon();
}

}  // namespace belvo
