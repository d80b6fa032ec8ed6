// Console services of the DOS machine: the keyboard, the text screen, the
// command interpreter, standard output and the process exit.
//
// The "DOS text screen" is the terminal Belvo was started from.
#pragma once

#include <cstdio>

namespace dos {

// Non-zero while a keystroke waits. Never consumes it, never blocks.
int kbhit();
// Waits for one keystroke and returns it; extended keys arrive as two calls,
// 0 and then the scan code.
int getch();

// Text modes of textmode().
enum text_modes { LASTMODE = -1, BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7, C4350 = 64 };

struct text_info {
    unsigned char winleft;
    unsigned char wintop;
    unsigned char winright;
    unsigned char winbottom;
    unsigned char attribute;
    unsigned char normattr;
    unsigned char currmode;
    unsigned char screenheight;
    unsigned char screenwidth;
    unsigned char curx;
    unsigned char cury;
};

void gettextinfo(text_info* r);
// Copies the text window's cells (character, attribute) into destin; 0 = failure.
int gettext(int left, int top, int right, int bottom, void* destin);
int puttext(int left, int top, int right, int bottom, const void* source);
void textmode(int newmode);
void window(int left, int top, int right, int bottom);
void textattr(int newattr);
void gotoxy(int x, int y);

// Runs the command interpreter (the user's shell) and returns when the user
// leaves it.
int system(const char* command);

// Standard output.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the program with this exit status (platform::exit_process).
[[noreturn]] void exit(int status);

}  // namespace dos
