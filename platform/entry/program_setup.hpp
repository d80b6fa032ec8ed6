// The program's part of a run's setup, alike for the executable, the
// browser page and the tests: its main, its main window, its shapes and
// the status it ends with when it finds no VGA.
#pragma once

#include "control/belvo.hpp"
#include "platform/entry/run.hpp"

namespace platform {

inline RunSetup program_setup() {
    RunSetup setup;
    setup.program = belvo::main;
    const belvo::windowrect& w = belvo::mainwindow;
    setup.main_window = Rect::corners(w.left, w.top, w.right, w.bottom);
    setup.shapes = belvo::shapecount;
    setup.not_vga_status = belvo::exitnotvga;
    return setup;
}

}  // namespace platform
