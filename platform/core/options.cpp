/*
 * Turns the argument list, the settings file's lines and a few values from the environment into a
 * CommandLine: the options, the arguments left for the program, or an error text. One table drives
 * it: a row holds an option's name, the kinds of run it works in and the helper that checks and
 * stores its value, and the parse, the settings and the help text walk the same rows. Settings are
 * applied first and the command line after them, so that a later value replaces an earlier one.
 * Checks on combinations follow, then the screensaver's window, and last the test that the given
 * options suit the run.
 */
#include "platform/core/options.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "platform/present/keyscript.hpp"
#include "platform/present/shown.hpp"

#ifndef BELVO_VERSION
#error "BELVO_VERSION must be defined by the build"
#endif

namespace platform {
namespace {

// Bad is text that is not a number of the wanted form; OutOfRange is a well-formed number outside
// the limits. They are kept apart so that the user is told which it was.
enum class Read { Ok, Bad, OutOfRange };

// 99 stands for no digit: it is above both bases, so the caller's one test against the base
// refuses a stray letter, and "a" to "f" in a decimal number as well.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A whole number in decimal, or in hexadecimal after 0x where hex allows
// it. Each digit is checked against the range before it is added, so no
// number wraps however many digits it has.
Read read_integer(const std::string& text, bool hex, long long lo, long long hi, long long& out) {
    // The scan below stops at the first NUL, so text with one inside would otherwise be read as
    // the part before it.
    if (text.find('\0') != std::string::npos) return Read::Bad;
    const char* s = text.c_str();
    bool negative = false;
    if (*s == '-' || *s == '+') negative = (*s++ == '-');
    unsigned base = 10;
    if (hex && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // Nothing left after the sign or the 0x: "", "-" and "0x" end here.
    if (!*s) return Read::Bad;
    // The largest magnitude the range has on this side of zero.
    unsigned long long limit = 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart. When the
    // range has nothing on the number's side of zero the limit stays 0, so "-5" for 0..255 is out
    // of range while "-0" is still 0.
    if (negative && lo < 0) limit = 0ULL - static_cast<unsigned long long>(lo);
    if (!negative && hi > 0) limit = static_cast<unsigned long long>(hi);
    unsigned long long value = 0;
    bool over = false;
    for (; *s; ++s) {
        const int d = digit_value(*s);
        if (d < 0 || static_cast<unsigned>(d) >= base) return Read::Bad;
        const auto digit = static_cast<unsigned long long>(d);
        // Asks whether value * base + digit would pass the limit, without computing it. With a
        // limit of 255, "256" has value 25 at the digit 6, and (255 - 6) / 10 is 24, so it is
        // over; for "255" the quotient is 25 and the digit is taken. The scan goes on after that,
        // so "999x" is reported as Bad and not as out of range.
        if (digit > limit || value > (limit - digit) / base) over = true;
        if (!over) value = value * base + digit;
    }
    if (over) return Read::OutOfRange;
    // One is taken off before the negation and again after it, so that the lowest long long is
    // reached without overflow; zero has to be set apart, since value - 1 would wrap.
    const long long v = !negative    ? static_cast<long long>(value)
                        : value == 0 ? 0
                                     : -static_cast<long long>(value - 1) - 1;
    // The limit bounds the magnitude on one side only; this catches the other end, such as 0 for a
    // range of 1..16.
    if (v < lo || v > hi) return Read::OutOfRange;
    out = v;
    return Read::Ok;
}

// A decimal real: digits, a point and an exponent; no hex floats, inf or nan.
Read read_real(const std::string& text, double lo, double hi, double& out) {
    if (text.empty()) return Read::Bad;
    const char c = text[0];
    // A minus sign is not accepted at the start, so a negative number is Bad and not out of range.
    // Inside, "-" is let through for exponents such as 1e-3.
    if (!(c == '.' || c == '+' || (c >= '0' && c <= '9'))) return Read::Bad;
    for (const char ch : text)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == 'e' || ch == 'E' ||
              ch == '-'))
            return Read::Bad;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The characters allowed above can still stand in a wrong order, as in "1e" or "1.2.3"; strtod
    // then stops early and the text is refused.
    if (end != text.c_str() + text.size()) return Read::Bad;
    // An overflow, or a result too small to be held exactly, sets ERANGE and is out of range. One
    // that shrank all the way to 0 is taken as 0 and left to the limits. The caller's variable is
    // written on success alone.
    if ((errno == ERANGE && v != 0) || !std::isfinite(v) || v < lo || v > hi)
        return Read::OutOfRange;
    out = v;
    return Read::Ok;
}

// Fifteen digits without trailing zeros, so that 1e9 reads 1000000000 in a message where
// std::to_string would add decimals.
std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Puts read_integer's result into words for the user: why is set on failure, n on success. The
// range in the message comes from the same lo and hi as the test, so the two cannot disagree.
bool integer(const std::string& value, bool hex, long long lo, long long hi, long long& n,
             std::string& why) {
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    switch (read_integer(value, hex, lo, hi, n)) {
        case Read::Ok:
            return true;
        case Read::Bad:
            why = "expected a whole number " + range + (hex ? " (decimal or 0x hex)" : "");
            return false;
        case Read::OutOfRange:
            why = "out of range " + range;
            return false;
    }
    return false;
}

// Tells whole() whether its field is a std::optional, in which case the number is cast to the type
// inside it.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Row helpers: each reads one kind of value into one field of the options.

template <auto Field>
bool flag(const std::string&, CommandLine& cl, std::string&) {
    // A flag has no value to check, so this cannot fail. The member pointer is a template
    // argument, which gives each flag a plain function of its own for the table to point to.
    cl.options.*Field = true;
    return true;
}

// The limits are template arguments, so a table row states them beside the option's name. The
// field is touched once the number has passed them, and the cast after that goes to the field's
// own type, or to the type held in an optional.
template <auto Field, long long Lo, long long Hi, bool Hex = false>
bool whole(const std::string& value, CommandLine& cl, std::string& why) {
    long long n = 0;
    if (!integer(value, Hex, Lo, Hi, n, why)) return false;
    auto& field = cl.options.*Field;
    using T = std::remove_reference_t<decltype(field)>;
    if constexpr (IsOptional<T>::value)
        field = static_cast<typename T::value_type>(n);
    else
        field = static_cast<T>(n);
    return true;
}

// An empty name is refused here, as from "--png=", so that it cannot be taken for an option not
// given. Whether the file can be opened is not looked at.
template <auto Field>
bool file(const std::string& value, CommandLine& cl, std::string& why) {
    if (value.empty()) {
        why = "expected a file name";
        return false;
    }
    cl.options.*Field = value;
    return true;
}

// The script is parsed to find mistakes while the command line can still be refused. The parsed
// keys are dropped and the text is what is stored, so a later user has to parse it again.
bool keys(const std::string& value, CommandLine& cl, std::string& why) {
    std::vector<ScriptedKey> parsed;
    why = parse_key_script(value, parsed);
    if (!why.empty()) return false;
    cl.options.keys = value;
    return true;
}

// "max" is stored as 0, which lies outside the accepted 0.1..1000, so no number typed can be
// mistaken for it. A failed read leaves the earlier speed in place.
bool speed(const std::string& value, CommandLine& cl, std::string& why) {
    if (value == "max") {
        cl.options.speed = 0;
        return true;
    }
    switch (read_real(value, 0.1, 1000, cl.options.speed)) {
        case Read::Ok:
            return true;
        case Read::Bad:
            why = "expected a pace 0.1..1000 or max";
            return false;
        case Read::OutOfRange:
            why = "out of range 0.1..1000";
            return false;
    }
    return false;
}

// A billion seconds is some thirty years: beyond any run.
constexpr double kLongestTimeout = 1e9;

// read_real's range includes its lower end, so 0 passes it and is turned away by the test for s >
// 0; it gets the out-of-range message, since r is Ok and not Bad.
bool timeout(const std::string& value, CommandLine& cl, std::string& why) {
    double s = 0;
    const Read r = read_real(value, 0, kLongestTimeout, s);
    if (r == Read::Ok && s > 0) {
        cl.options.timeout_s = s;
        return true;
    }
    why = r == Read::Bad ? "expected seconds, more than 0"
                         : "out of range: more than 0, up to " + number_text(kLongestTimeout);
    return false;
}

// A positive time of at most Hi, in the option's unit.
template <auto Field, int Hi>
bool every(const std::string& value, CommandLine& cl, std::string& why) {
    double v = 0;
    const Read r = read_real(value, 0, Hi, v);
    // The range given to read_real starts at 0 to let "never" through, so the gap between 0 and
    // 0.1 is closed here: 0.05 reads as Ok and still ends in the out-of-range message.
    if (r == Read::Ok && (v == 0 || v >= 0.1)) {
        cl.options.*Field = v;  // 0: never, as without the option
        return true;
    }
    why = r == Read::Bad ? "expected a time 0.1.." + std::to_string(Hi) + ", or 0 for never"
                         : "out of range 0.1.." + std::to_string(Hi) + ", or 0 for never";
    return false;
}

// For reals whose limits are whole numbers, which is what lets them be template arguments of type
// int. read_real writes straight into the field, and does so on success alone.
template <auto Field, int Lo, int Hi>
bool real(const std::string& value, CommandLine& cl, std::string& why) {
    switch (read_real(value, Lo, Hi, cl.options.*Field)) {
        case Read::Ok:
            return true;
        case Read::Bad:
            why = "expected a number " + std::to_string(Lo) + ".." + std::to_string(Hi);
            return false;
        case Read::OutOfRange:
            why = "out of range " + std::to_string(Lo) + ".." + std::to_string(Hi);
            return false;
    }
    return false;
}

// Has a function of its own because the lower limit, 0.1, does not fit the int limits of real<>.
bool record_fps(const std::string& value, CommandLine& cl, std::string& why) {
    const Read r = read_real(value, 0.1, 50, cl.options.record_fps);
    if (r == Read::Ok) return true;
    why = r == Read::Bad ? "expected frames a second, 0.1..50" : "out of range 0.1..50";
    return false;
}

// The name is stored as typed, so the comparison is exact: "Sharp" is refused.
bool scaling(const std::string& value, CommandLine& cl, std::string& why) {
    if (value != "integer" && value != "sharp" && value != "nearest") {
        why = "expected integer, sharp or nearest";
        return false;
    }
    cl.options.scaling = value;
    return true;
}

// The screensaver's settings pass --picture-only; their checkbox adds this.
bool panel(const std::string&, CommandLine& cl, std::string&) {
    // Options apply in the order they are read, so of --panel and --picture-only the later one
    // stands. In a --wallpaper or --saver run parse_command_line asks whether --panel was given at
    // all, and the order matters less.
    cl.options.picture_only = false;
    return true;
}

// The desktop's own screensaver runs: the picture alone unless --panel
// says otherwise (see parse_command_line), no sound, no title screen.
bool wallpaper(const std::string&, CommandLine& cl, std::string&) {
    // Setting screensaver as well makes the run count as a screensaver run when the options are
    // checked against their modes. That it clashes with --headless, --saver or --root is found
    // after all arguments are read, so their order is free.
    cl.options.wallpaper = true;
    cl.options.screensaver = true;
    cl.options.mute = true;
    return true;
}

// Sets the same two fields as --wallpaper does; the picture alone is likewise chosen at the end of
// the parse, where it is known whether --panel was given.
bool saver(const std::string&, CommandLine& cl, std::string&) {
    cl.options.saver = true;
    cl.options.screensaver = true;
    cl.options.mute = true;
    return true;
}

bool output(const std::string& value, CommandLine& cl, std::string& why) {
    if (value.empty() || value.find('\0') != std::string::npos) {
        why = "expected an output's name (as swaymsg -t get_outputs names it)";
        return false;
    }
    cl.options.output = value;
    return true;
}

// Compared as text, so that "04" or "+4" is refused and the first character is the whole number.
bool symmetry(const std::string& value, CommandLine& cl, std::string& why) {
    if (!(value == "0" || value == "2" || value == "4" || value == "8")) {
        why = "expected 0, 2, 4 or 8";
        return false;
    }
    cl.options.symmetry = value[0] - '0';
    return true;
}

// The last shape number is known at run time alone, from the environment passed to the parse, so
// the template with fixed limits cannot serve. Clearing shape_from_settings marks the shape as the
// command line's; apply_setting sets the mark again for one read from the file.
bool shape(const std::string& value, CommandLine& cl, std::string& why) {
    long long n = 0;
    if (!integer(value, false, 0, cl.shapes, n, why)) return false;
    cl.shape = static_cast<int>(n);
    cl.shape_from_settings = false;
    return true;
}

// Keeps the name and reads nothing: the file's lines reach the parse ready-made in env.settings.
bool config(const std::string& value, CommandLine& cl, std::string& why) {
    return file<&Options::config>(value, cl, why);
}

// Ends the parse too: the argument loop returns as soon as the action is no longer Run, so checks
// on combinations do not stand in the way of the help.
bool help(const std::string&, CommandLine& cl, std::string&) {
    cl.action = CommandLine::Action::Help;
    return true;
}

bool version(const std::string&, CommandLine& cl, std::string&) {
    cl.action = CommandLine::Action::Version;
    return true;
}

// The clock is a 32-bit count of seconds, as the DOS library's was.
constexpr long long kLastEpoch = INT32_MAX;
// X resource ids are 29 bits; 0 is None.
constexpr long long kLastWindowId = 0x1FFFFFFF;

// Every kind of run but the browser's, for options that deal in files.
constexpr unsigned kNotInBrowser = kEveryRun & ~kBrowserRun;

// Where a row's help names the last shape number, which is the program's.
constexpr const char* kShapes = "SHAPES";

// A row gives the name, the value's name in the help (null for a flag), the help text, the kinds
// of run it works in, the helper, other spellings parted by blanks, and whether the settings file
// may set it. Other spellings carry their dashes, which is how the two lookups tell them apart.
// The help prints rows in this order and breaks texts at the newlines written here. A new option
// needs its row and, if no helper fits, a new one.
constexpr OptionRow kTable[] = {
    {"headless", nullptr, "run without a display (virtual clock, scripted keys)", kHeadlessRun,
     flag<&Options::headless>},
    {"keys", "SCRIPT", "keys to type, e.g. \"@1s ENTER @20s X\" (see belvo(6))", kEveryRun, keys},
    {"seed", "N", "random seed 0..4294967295 instead of the clock's", kEveryRun,
     whole<&Options::seed, 0, UINT32_MAX, true>, nullptr, true},
    {"epoch", "SECONDS", "start the clock at this time, in seconds since 1970", kEveryRun,
     whole<&Options::epoch, 0, kLastEpoch>},
    {"png", "FILE", "write the screen as a PNG picture when the program ends", kNotInBrowser,
     file<&Options::png>},
    {"trace", "FILE", "write the call trace to FILE (also BELVO_TRACE=FILE)", kEveryRun,
     file<&Options::trace>},
    {"timeout", "SECONDS",
     "end the run after this long, status 70 (headless: virtual\ntime, 600 by default; else real "
     "time)",
     kEveryRun, timeout},
    {"adapter", "CODE", "display combination code of a headless run (8 = VGA)", kHeadlessRun,
     whole<&Options::adapter, 0, 255, true>},
    {"speed", "X|max", "drawing pace, 0.1..1000 times a period PC, or max", kEveryRun, speed,
     nullptr, true},
    {"scale", "N", "window scale 1..16 (default: as large as suits the\ndesktop)", kWindowRun,
     whole<&Options::scale, 1, 16>, nullptr, true},
    {"fullscreen", nullptr, "start in fullscreen (Alt+Enter toggles)", kWindowRun,
     flag<&Options::fullscreen>, nullptr, true},
    {"inhibit-screensaver", nullptr,
     "keep the desktop's screensaver and display sleep off\nwhile the window is open (by default "
     "only in fullscreen)",
     kWindowRun, flag<&Options::inhibit_screensaver>, nullptr, true},
    {"scaling", "MODE",
     "integer (whole multiples), sharp (crisp pixels at any\nsize) or nearest; by default integer "
     "where it fits,\nelse sharp",
     kWindowRun | kScreensaverRun | kBrowserRun, scaling, nullptr, true},
    {"picture-only", nullptr, "show the main window's picture alone, without the panel",
     kWindowRun | kScreensaverRun | kBrowserRun, flag<&Options::picture_only>, nullptr, true},
    {"panel", nullptr, "show the side panel after all (undoes --picture-only)",
     kWindowRun | kScreensaverRun | kBrowserRun, panel},
    {"mute", nullptr, "no sound", kEveryRun, flag<&Options::mute>, nullptr, true},
    {"root", nullptr,
     "screensaver: draw into the root window (or the\nvirtual root named by XSCREENSAVER_WINDOW)",
     kScreensaverRun, flag<&Options::root>, "-root"},
    {"window-id", "ID", "screensaver: draw into the X window ID (decimal or 0x hex)",
     kScreensaverRun, whole<&Options::window_id, 1, kLastWindowId, true>, "-window-id"},
    {"fps", nullptr, "screensaver: show frames a second and CPU load in a corner", kScreensaverRun,
     flag<&Options::fps>, "-fps", true},
    {"wallpaper", nullptr,
     "draw behind the desktop's windows on every output (or\n--output's), picture only; on X11 "
     "into the root window",
     kScreensaverRun, wallpaper},
    {"saver", nullptr,
     "screensaver over every output (or --output's), ended\nby a key, click or motion after a "
     "second",
     kScreensaverRun, saver},
    {"output", "NAME", "--wallpaper or --saver: the output NAME alone (Wayland)", kScreensaverRun,
     output},
    {"symmetry", "N", "start with symmetry N: 0, 2, 4 or 8", kEveryRun, symmetry, nullptr, true},
    {"shape", "N", "lock shape N, 1..SHAPES (0: random), as a shape argument does", kEveryRun,
     shape, nullptr, true},
    {"session", "FILE",
     "keep the run's session in FILE (written at every key),\nto play it again with --replay",
     kNotInBrowser, file<&Options::session>},
    {"replay", "FILE", "play the session in FILE again, then draw on without\nkeys (see belvo(6))",
     kNotInBrowser, file<&Options::replay>},
    {"record", "FILE", "record the screen as an animated GIF (F9 in a window)", kNotInBrowser,
     file<&Options::record>},
    {"record-fps", "N", "frames a second of the recording, 0.1..50 (10)", kNotInBrowser, record_fps,
     nullptr, true},
    {"record-speedup", "N", "play the recording N times faster, 1..1000 (1)", kNotInBrowser,
     real<&Options::record_speedup, 1, 1000>, nullptr, true},
    {"cycle-colours", "SECONDS",
     "type + (rotate the colours) every SECONDS, 0.1..3600\n(0: never, the default)", kEveryRun,
     every<&Options::cycle_colours_s, 3600>, "--cycle-colors", true},
    {"mix-every", "SECONDS", "type M (mix the colours) every SECONDS, 0.1..86400\n(0: never)",
     kEveryRun, every<&Options::mix_every_s, 86400>, nullptr, true},
    {"wipe-every", "MINUTES",
     "type C (clear the window after the pass) every MINUTES,\n0.1..1440 (0: never)", kEveryRun,
     every<&Options::wipe_every_min, 1440>, nullptr, true},
    {"allow-flashing", nullptr,
     "show every change at once, even more than three flashes\na second (the flash guard is off)",
     kEveryRun, flag<&Options::allow_flashing>, nullptr, true},
    {"config", "FILE", "read the settings from FILE (a headless run reads\nno other)",
     kNotInBrowser, config},
    {"no-config", nullptr, "read no settings file (not even --config's)", kNotInBrowser,
     flag<&Options::no_config>},
    {"help", nullptr, "show this help and exit", kEveryRun, help, "-h -help"},
    {"version", nullptr, "show the version and exit", kEveryRun, version, "-version"},
};

// Splits at blanks; a null text, as in a row without other spellings, gives an empty list.
std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text ? text : "");
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A long option by its name or another spelling of it ("cycle-colors").
const OptionRow* find_long(const std::string& name) {
    // The name comes without its dashes and has to match in full; no shortened form is accepted.
    // Of the other spellings those with two dashes count here, so "cycle-colors" finds the row of
    // cycle-colours, while "-root" is left to find_other_spelling.
    for (const OptionRow& row : kTable) {
        if (name == row.name) return &row;
        for (const std::string& w : words(row.also))
            if (w.size() > 2 && w.compare(0, 2, "--") == 0 && w.compare(2, w.npos, name) == 0)
                return &row;
    }
    return nullptr;
}

// A shape argument spelled with a minus: -3.
bool negative_number(const std::string& arg) {
    // A dash and digits to the end: "-3" is one, "-" and "-3a" are not. The size test keeps a lone
    // dash out, which has nothing after it to refuse.
    return arg.size() >= 2 && arg[0] == '-' &&
           arg.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Takes the spelling with its dash, as typed: "-root" or "-h". A long name with one dash is not
// found here, and the parse then suggests the two-dash form.
const OptionRow* find_other_spelling(const std::string& spelled) {
    for (const OptionRow& row : kTable)
        for (const std::string& w : words(row.also))
            if (w == spelled) return &row;
    return nullptr;
}

// Expects a single mode bit, as the parse chooses it, and not a set of them as a row holds.
const char* mode_name(unsigned mode) {
    switch (mode) {
        case kHeadlessRun:
            return "a headless run";
        case kScreensaverRun:
            return "a screensaver run";
        case kBrowserRun:
            return "the browser";
        default:
            return "a window run";
    }
}

// Marks the result as an error and hands back a copy, so that the parse can leave in one
// statement. A helper that returns a bool calls it for its effect on cl, which its caller then
// returns.
CommandLine fail(CommandLine& cl, const std::string& message) {
    cl.action = CommandLine::Action::Error;
    cl.error = message;
    return cl;
}

// The daemon's window, unless the command line chose the run already.
bool apply_screensaver_window(const char* env_window, CommandLine& cl) {
    Options& o = cl.options;
    // A headless run and a window given by --window-id are settled already, and an unset or empty
    // variable names nothing.
    if (o.headless || o.window_id || !env_window || !*env_window) return true;
    // The daemon names its own window there; with --root it is the virtual
    // root that covers the real one.
    if (!o.root && o.screensaver) return true;
    long long n = 0;
    // Hex is allowed, and 0 is refused by the range.
    if (read_integer(env_window, true, 1, kLastWindowId, n) != Read::Ok) {
        fail(cl, "invalid XSCREENSAVER_WINDOW '" + shown(env_window) +
                     "': expected an X window id (decimal or 0x hex)");
        return false;
    }
    o.window_id = static_cast<unsigned long>(n);
    // The window takes the place of --root, so the two are not both set. The run becomes a silent
    // screensaver run even if no option asked for one, which is why this has to come before the
    // mode is chosen.
    o.root = false;
    o.screensaver = true;
    o.mute = true;
    return true;
}

}  // namespace

// Asks about the command line alone: options from the settings file are not listed in given. Names
// are the table's, without dashes, so "-root" is found as "root".
bool CommandLine::has(const char* name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

std::span<const OptionRow> option_table() {
    return kTable;
}

namespace {

// A flag's value in the settings file.
bool setting_flag(const std::string& value, bool& on) {
    // Accepts true, yes, on and 1, or false, no, off and 0, in any mixture of capitals. Anything
    // else returns false and leaves on as it was, to be reported by the caller.
    if (value.find('\0') != std::string::npos) return false;
    std::string v = value;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "true" || v == "yes" || v == "on" || v == "1") {
        on = true;
        return true;
    }
    if (v == "false" || v == "no" || v == "off" || v == "0") {
        on = false;
        return true;
    }
    return false;
}

// One line of the settings file: empty when it applies, else what is wrong.
std::string apply_setting(const Setting& s, CommandLine& cl) {
    // Goes through the same table and helpers as the command line, so a value has the same limits
    // in both places. A row without the setting mark is refused by name, which tells the user that
    // the option exists but not here.
    const OptionRow* row = find_long(s.name);
    const std::string name = shown(s.name);
    if (!row) return "unknown option '" + name + "'";
    if (!row->setting) return "--" + name + " is for the command line only";
    const std::string value = "invalid value '" + shown(s.value) + "' for " + name;
    std::string why;
    if (!row->value) {
        bool on = true;  // a flag's name alone turns it on
        if (!s.bare && !setting_flag(s.value, on)) return value + ": expected true or false";
        if (on) row->apply("", cl, why);
        return {};
    }
    // An option that takes a value cannot stand alone on its line; the message shows the form
    // wanted, such as "expected scale = N".
    if (s.bare) return "expected " + name + " = " + row->value;
    if (!row->apply(s.value, cl, why)) return value + ": " + why;
    // Has to follow the helper, which clears the mark itself. The mark lets a shape argument on
    // the command line replace this one without an error.
    if (row->apply == shape) cl.shape_from_settings = true;
    return {};
}

// The settings file's lines, in order. A bad line stops the parse, or with
// env.skip_bad_settings is kept in cl.warnings and left out.
bool apply_settings(const Environment& env, CommandLine& cl) {
    if (!env.settings) return true;
    for (const Setting& s : *env.settings) {
        // A line that already carries a problem is not applied; it takes the same way out as one
        // the table refuses, so both are reported with file and line number.
        std::string what = s.problem;
        if (what.empty()) what = apply_setting(s, cl);
        if (what.empty()) continue;
        const std::string line =
            shown(env.settings_path, 0) + ":" + std::to_string(s.line) + ": " + what;
        if (env.skip_bad_settings) {
            cl.warnings.push_back(line);
            continue;
        }
        fail(cl, line);
        return false;
    }
    return true;
}

}  // namespace

// Works in a fixed order: settings, arguments, the trace and shape, clashes between options, the
// screensaver's window, then the test against the run's mode. Later steps read what earlier ones
// set, so moving one changes the result. On failure the action is Error and the other fields hold
// whatever was read so far.
CommandLine parse_command_line(const std::vector<std::string>& argv, const Environment& env) {
    CommandLine cl;
    cl.shapes = env.shapes;
    // args is what the program gets as its own argument list, so its first entry is the program's
    // name even when argv is empty.
    cl.args.push_back(!argv.empty() ? argv[0] : "belvo");
    if (!apply_settings(env, cl)) return cl;
    std::vector<std::string> bare;
    bool options_end = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // What does not start with a dash is kept for the program, as are an empty argument and a
        // lone "-". After "--" everything is, so that a shape can look like an option.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            bare.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // Long options lose their dashes before the lookup; others keep theirs, since the table
        // lists those spellings with the dash.
        const bool long_form = arg[1] == '-';
        std::string spelled = long_form ? arg.substr(2) : arg;
        std::string value;
        bool inline_value = false;
        // Split at the first "=", so that the value may hold more of them: "--png=a=b" is the
        // option png with the value "a=b".
        if (const std::size_t eq = spelled.find('='); eq != std::string::npos) {
            value = spelled.substr(eq + 1);
            spelled.resize(eq);
            inline_value = true;
        }
        const OptionRow* row = long_form ? find_long(spelled) : find_other_spelling(spelled);
        // Asked after the table, so that a spelling listed there would win over a number.
        if (!row && !long_form && negative_number(arg)) {
            bare.push_back(arg);  // -3: a shape argument
            continue;
        }
        if (!row) {
            if (long_form) return fail(cl, "unknown option --" + shown(spelled));
            // -fullscreen: the long option with one dash.
            if (const OptionRow* meant = find_long(spelled.substr(1)))
                return fail(cl, "unknown option " + shown(spelled) + " (did you mean --" +
                                    meant->name + "?)");
            return fail(cl, "unknown option " + shown(spelled));
        }
        const std::string name = std::string("--") + row->name;
        if (!row->value && inline_value) return fail(cl, "option " + name + " takes no value");
        // The next argument is the value whatever it looks like, a leading dash included; the
        // index moves past it so that it is not read as an option too.
        if (row->value && !inline_value) {
            if (i + 1 >= argv.size()) return fail(cl, "option " + name + " needs a value");
            value = argv[++i];
        }
        std::string why;
        if (!row->apply(value, cl, why)) {
            if (!row->value) return fail(cl, "option " + name + ": " + why);
            return fail(cl, "invalid value '" + shown(value) + "' for " + name + ": " + why);
        }
        // The table's name goes in, not the spelling typed, so that has() and the test against the
        // mode need to know one name per option.
        cl.given.push_back(row->name);
        // --help and --version end the parse: what follows is not read.
        if (cl.action != CommandLine::Action::Run) return cl;
    }

    Options& o = cl.options;
    // The environment's trace file counts when --trace was not given; an empty variable is the
    // same as none.
    if (!cl.has("trace") && env.trace && *env.trace) o.trace = env.trace;
    // A shape on the command line wins over the settings file's.
    if (cl.shape && cl.shape_from_settings && !bare.empty()) cl.shape.reset();
    // A locked shape is handed on as an argument: "--shape 5" gives the program the same list as
    // "5" typed alone. The shape in the way of an argument is an error here only when it came from
    // the command line, since one from the file has just been dropped.
    if (cl.shape) {
        if (!bare.empty())
            return fail(cl, "--shape " + std::to_string(*cl.shape) + " and the shape argument '" +
                                shown(bare[0]) + "' together: give one");
        bare.push_back(std::to_string(*cl.shape));
    }
    cl.args.insert(cl.args.end(), bare.begin(), bare.end());

    if (o.root || o.window_id) {
        if (o.headless) return fail(cl, "--root and --window-id need an X display, not --headless");
        // A preview adds its window to a command line that says --root.
        if (o.window_id) o.root = false;
        // Either option makes this a screensaver run without a sound, whether or not anything else
        // asked for one.
        o.screensaver = true;
        o.mute = true;
    }
    // Comes after the step for --root and --window-id and before the one for the environment's
    // window, so that a window found here was asked for on the command line.
    if (o.wallpaper || o.saver) {
        if (o.headless)
            return fail(cl, std::string(o.wallpaper ? "--wallpaper" : "--saver") +
                                " needs a display, not --headless");
        if (o.wallpaper && o.saver) return fail(cl, "--wallpaper and --saver together: give one");
        if (o.root || o.window_id)
            return fail(cl, std::string(o.wallpaper ? "--wallpaper" : "--saver") +
                                " draws into windows of its own: not with --root or --window-id");
        // Nobody sees the panel's numbers on a desktop: the picture alone,
        // unless --panel asks for the panel.
        if (!cl.has("panel")) o.picture_only = true;
    } else if (cl.has("output")) {
        return fail(cl, "--output names where --wallpaper or --saver draws: give one of them");
    }
    // Left until the clashes are judged, as it may set window_id itself. It leaves --wallpaper and
    // --saver runs alone: they have screensaver set and root not.
    if (!env.browser && !apply_screensaver_window(env.screensaver_window, cl)) return cl;

    // The order decides when several hold: the browser first, then headless, then screensaver; a
    // window run is what remains.
    const unsigned mode = env.browser     ? kBrowserRun
                          : o.headless    ? kHeadlessRun
                          : o.screensaver ? kScreensaverRun
                                          : kWindowRun;
    // Options from the settings file are not in given, so "scale = 2" there is passed over in a
    // screensaver run, while --scale 2 on its command line is an error. The names came from the
    // table, so the lookup finds a row.
    for (const std::string& given : cl.given) {
        const OptionRow* row = find_long(given);
        if (!(row->modes & mode))
            return fail(cl, "--" + given + " does nothing in " + mode_name(mode));
    }
    return cl;
}

// Builds the text from the table, so that a new row shows up in the option list, and in the list
// of settings if it is marked for it. The keys and the notes around them are fixed text and have
// to be kept in step by hand.
std::string help_text(int shapes) {
    const std::string count = std::to_string(shapes);
    struct Line {
        std::string left, text;
    };
    std::vector<Line> lines;
    for (const OptionRow& row : kTable) {
        std::string left = std::string("--") + row.name;
        if (row.value) left += std::string(" ") + row.value;
        std::string text = row.help;
        if (const std::size_t at = text.find(kShapes); at != std::string::npos)
            text.replace(at, std::strlen(kShapes), count);
        // Other spellings go after the text, on a line of their own when the last line would grow
        // too long: 40 characters and "-root" make 45 and stay together, 44 and ten more make 54
        // and are parted.
        if (row.also) {
            std::string also;
            for (const std::string& w : words(row.also)) also += (also.empty() ? "" : ", ") + w;
            const std::size_t last = text.rfind('\n');
            const std::size_t last_len = text.size() - (last == std::string::npos ? 0 : last + 1);
            text += (last_len + also.size() > 48 ? "\n(also " : " (also ") + also + ")";
        }
        lines.push_back({left, text});
    }
    lines.push_back({"--", "end of options (a shape such as -3 may follow)"});
    // The column of the texts; an option spelled wider than this has its
    // text start on the next line.
    constexpr std::size_t kWidest = 17;
    // "--timeout SECONDS" is 17 wide and so still counts, which puts the texts at column 21. Wider
    // options are left out, or one long name would push every text to the right.
    std::size_t column = 0;
    for (const Line& l : lines)
        if (l.left.size() <= kWidest) column = std::max(column, l.left.size());
    column += 4;  // two to indent, two between

    std::string s =
        "Usage: belvo [options] [shape]\n"
        "Draws random geometric patterns without end. A shape number 1.." +
        count +
        " locks that\n"
        "shape; anything else, or none, gives random shapes.\n"
        "\n"
        "Options:\n";
    for (const Line& l : lines) {
        std::string row = "  " + l.left;
        // With the column at 21, an option 17 wide fills 19 with its indent and keeps two blanks
        // before its text. One of 18 is printed on a line alone, and its text starts below it at
        // the column.
        if (row.size() + 2 > column) {
            s += row + "\n";
            row.clear();
        }
        // The text's own newlines become lines padded to the column; the first part shares the
        // option's line if that is still in row.
        std::istringstream parts(l.text);
        bool first = true;
        for (std::string part; std::getline(parts, part);) {
            if (!first) row = "";
            row.resize(column, ' ');
            s += row + part + "\n";
            first = false;
        }
    }
    s += "\n"
         "Keys:\n"
         "  0        no symmetry            2,4,8    n-way symmetry\n"
         "  A        ahead one shape        B        back one shape\n"
         "  C        clear window           D        default colours\n"
         "  F        save BELVO.PIC         H        help window\n"
         "  L        lock in shape          M        mix up colours\n"
         "  O        pick one shape         P        pause/restart\n"
         "  R        random shapes          S        shell\n"
         "  T        two-colour mode        W        XOR write mode\n"
         "  +,-      shift colours          !        toggle debug\n"
         "  Q,X,ESC  quit\n"
         "\n"
         "Host keys in the window (the program never sees them):\n"
         "  F9       record a GIF           F10      info overlay\n"
         "  F11      fullscreen             F12      screenshot\n"
         "  Ctrl+F11 slower pace            Ctrl+F12 faster pace\n"
         "  Ctrl+F9  save the session so far\n"
         "  (in steps: 0.125x, 0.25x ... 1x ... 1024x, then as fast as possible)\n"
         "\n"
         "As a screensaver (--root, --window-id, XSCREENSAVER_WINDOW set, --wallpaper\n"
         "or --saver) there is no title screen, no sound and no keys; SIGTERM ends it.\n"
         "\n"
         "Settings file: $XDG_CONFIG_HOME/belvo/belvo.conf (~/.config/belvo/belvo.conf\n"
         "when XDG_CONFIG_HOME is unset), read by window and screensaver runs: lines\n"
         "`option = value` (a flag alone means true) of these options:\n";
    std::string line;
    for (const OptionRow& row : kTable) {
        if (!row.setting) continue;
        std::string name = row.name;
        // Spellings with two dashes are listed without them, as the file takes them:
        // "cycle-colours (cycle-colors)". One-dash forms are for the command line and are left
        // out.
        for (const std::string& w : words(row.also))
            if (w.compare(0, 2, "--") == 0) name += " (" + w.substr(2) + ")";
        // The 2 is for the comma and blank between names. A full line is written out with its
        // comma and the name starts the next; the last line is written after the loop, with a full
        // stop.
        if (!line.empty() && line.size() + name.size() + 2 > 78) {
            s += line + ",\n";
            line.clear();
        }
        line += (line.empty() ? "  " : ", ") + name;
    }
    s += line + ".\n";
    s += "The command line wins over it; --config FILE reads another.\n"
         "\n"
         "See belvo(6).\n";
    return s;
}

// The version is a string literal joined to its neighbours by the compiler, so the build has to
// define it with its quotes.
std::string version_text() {
    return "belvo " BELVO_VERSION
           "\n"
           "A port to Linux of the 1991 DOS program by T.R.Holvane.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace platform
