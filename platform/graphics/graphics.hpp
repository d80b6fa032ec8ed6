// The graphics library: the Borland Graphics Interface operations the
// program draws with, on a software VGA (640 x 480, 16 colours).
//
// Everything lives in namespace bgi because several of the classic names
// (y1, line, ...) collide with the C library at global scope. The calls take
// the classic int arguments; the constants below carry the classic values.
#pragma once

#include <cstddef>

namespace bgi {

// Drivers and modes.
inline constexpr int DETECT = 0;
inline constexpr int VGA = 9;
inline constexpr int VGALO = 0;
inline constexpr int VGAMED = 1;
inline constexpr int VGAHI = 2;

// Error codes of graphresult(), as the classic library numbers them.
enum graphics_errors {
    grOk = 0,
    grNoInitGraph = -1,
    grNotDetected = -2,
    grFileNotFound = -3,
    grInvalidDriver = -4,
    grNoLoadMem = -5,
    grNoScanMem = -6,
    grNoFloodMem = -7,
    grFontNotFound = -8,
    grNoFontMem = -9,
    grInvalidMode = -10,
    grError = -11,
    grIOerror = -12,
    grInvalidFont = -13,
    grInvalidFontNum = -14,
    grInvalidDeviceNum = -15,
    grInvalidVersion = -18,
};

enum COLORS {
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE,
};

enum line_styles {
    SOLID_LINE = 0,
    DOTTED_LINE = 1,
    CENTER_LINE = 2,
    DASHED_LINE = 3,
    USERBIT_LINE = 4
};
enum line_widths { NORM_WIDTH = 1, THICK_WIDTH = 3 };

// Write modes of setwritemode() and the operations of putimage().
enum putimage_ops { COPY_PUT = 0, XOR_PUT = 1, OR_PUT = 2, AND_PUT = 3, NOT_PUT = 4 };

enum fill_patterns {
    EMPTY_FILL,
    SOLID_FILL,
    LINE_FILL,
    LTSLASH_FILL,
    SLASH_FILL,
    BKSLASH_FILL,
    LTBKSLASH_FILL,
    HATCH_FILL,
    XHATCH_FILL,
    INTERLEAVE_FILL,
    WIDE_DOT_FILL,
    CLOSE_DOT_FILL,
    USER_FILL,
};

enum font_names {
    DEFAULT_FONT = 0,
    TRIPLEX_FONT = 1,
    SMALL_FONT = 2,
    SANS_SERIF_FONT = 3,
    GOTHIC_FONT = 4
};
enum text_directions { HORIZ_DIR = 0, VERT_DIR = 1 };

inline constexpr int MAXCOLORS = 15;

struct palettetype {
    unsigned char size;
    signed char colors[MAXCOLORS + 1];
};

struct viewporttype {
    int left, top, right, bottom;
    int clip;
};

// The driver and the font that are part of the program (no files on disk).
struct bgi_driver {
    const char* name;
};
struct bgi_font {
    const char* name;
    int number;
};
extern const bgi_driver EGAVGA_driver;
extern const bgi_font gothic_font;

// Registration: the driver or font number, or a negative error code.
int registerbgidriver(const bgi_driver& driver);
int registerbgifont(const bgi_font& font);

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();
const char* grapherrormsg(int errorcode);
void closegraph();
void restorecrtmode();
void setgraphmode(int mode);
int getgraphmode();

int getmaxx();
int getmaxy();
int getmaxcolor();

void setviewport(int left, int top, int right, int bottom, int clip);
void getviewsettings(viewporttype* viewport);
void clearviewport();
void cleardevice();

void setcolor(int color);
int getcolor();
void setwritemode(int mode);
void setlinestyle(int linestyle, unsigned upattern, int thickness);
void setfillstyle(int pattern, int color);

void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void circle(int x, int y, int radius);
void ellipse(int x, int y, int stangle, int endangle, int xradius, int yradius);
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
void bar(int left, int top, int right, int bottom);
void fillpoly(int numpoints, const int* polypoints);
void floodfill(int x, int y, int border);

void getpalette(palettetype* palette);
void setallpalette(const palettetype* palette);

unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);

void settextstyle(int font, int direction, int charsize);
void setusercharsize(int multx, int divx, int multy, int divy);
void outtextxy(int x, int y, const char* textstring);
int textwidth(const char* textstring);
int textheight(const char* textstring);

}  // namespace bgi
