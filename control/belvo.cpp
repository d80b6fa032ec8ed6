#include "control/belvo.hpp"

namespace belvo {

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

void setup() {
}

void initgraphics() {
}

void drawmainwindow() {
}

void storescrn() {
}

void restorescrn() {
}

[[noreturn]] void bombout(int errorlevel) {
    exit(errorlevel);
}

void drawshape(int x1, int y1, int x2, int y2) {
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
}

}  // namespace belvo
