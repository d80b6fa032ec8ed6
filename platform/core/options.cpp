#include "platform/core/options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Whole-string integer in decimal, or hexadecimal with 0x.
bool parse_integer(const std::string& text, bool allow_hex, long long lo, long long hi,
                   long long& out) {
    const char* s = text.c_str();
    int base = 10;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = (*s++ == '-');
    if (allow_hex && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (!*s) return false;
    unsigned long long value = 0;
    for (; *s; ++s) {
        int digit;
        if (*s >= '0' && *s <= '9')
            digit = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            digit = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            digit = *s - 'A' + 10;
        else
            return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > (1ULL << 62)) return false;  // far beyond any range asked for
    }
    const long long v = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parse_real(const std::string& text, double lo, double hi, double& out) {
    if (text.empty()) return false;
    const char c = text[0];
    if (!(c == '.' || c == '+' || (c >= '0' && c <= '9'))) return false;
    for (const char ch : text)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == 'e' || ch == 'E' ||
              ch == '-'))
            return false;  // no hex floats, inf or nan
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

enum class Kind { Flag, Value };

struct OptionDef {
    const char* name;
    Kind kind;
};

constexpr OptionDef kOptions[] = {
    {"headless", Kind::Flag},   {"keys", Kind::Value},      {"seed", Kind::Value},
    {"epoch", Kind::Value},     {"png", Kind::Value},       {"trace", Kind::Value},
    {"timeout", Kind::Value},   {"adapter", Kind::Value},   {"speed", Kind::Value},
    {"scale", Kind::Value},     {"fullscreen", Kind::Flag}, {"mute", Kind::Flag},
    {"help", Kind::Flag},       {"version", Kind::Flag},    {"root", Kind::Flag},
    {"window-id", Kind::Value}, {"symmetry", Kind::Value},
};

// The clock is a 32-bit count of seconds, as the DOS library's was.
constexpr long long kLastEpoch = INT32_MAX;

// Applies one option's value; false with a reason when it is not valid.
bool apply(const std::string& name, const std::string& value, Options& o, std::string& why) {
    long long n = 0;
    double d = 0;
    if (name == "keys") {
        o.keys = value;
    } else if (name == "png" || name == "trace") {
        if (value.empty()) {
            why = "a file name";
            return false;
        }
        (name == "png" ? o.png : o.trace) = value;
    } else if (name == "seed") {
        if (!parse_integer(value, true, 0, UINT32_MAX, n)) {
            why = "a number 0..4294967295";
            return false;
        }
        o.seed = static_cast<unsigned>(n);
    } else if (name == "epoch") {
        if (!parse_integer(value, false, 0, kLastEpoch, n)) {
            why = "whole seconds since 1970, 0.." + std::to_string(kLastEpoch);
            return false;
        }
        o.epoch = n;
    } else if (name == "timeout") {
        if (!parse_real(value, 0, 1e9, d) || d <= 0) {
            why = "seconds, more than 0";
            return false;
        }
        o.timeout_s = d;
    } else if (name == "adapter") {
        if (!parse_integer(value, true, 0, 255, n)) {
            why = "a display combination code 0..255 (decimal or 0x hex)";
            return false;
        }
        o.adapter = static_cast<int>(n);
    } else if (name == "speed") {
        if (value == "max") {
            o.speed = 0;
        } else if (!parse_real(value, 0.1, 1000, d)) {
            why = "a pace 0.1..1000 or max";
            return false;
        } else {
            o.speed = d;
        }
    } else if (name == "window-id") {
        // X resource ids are 29 bits; 0 is None.
        if (!parse_integer(value, true, 1, 0x1FFFFFFF, n)) {
            why = "an X window id (decimal or 0x hex)";
            return false;
        }
        o.window_id = static_cast<unsigned long>(n);
    } else if (name == "symmetry") {
        if (!(value == "0" || value == "2" || value == "4" || value == "8")) {
            why = "0, 2, 4 or 8";
            return false;
        }
        o.symmetry = value[0] - '0';
    } else if (name == "scale") {
        if (!parse_integer(value, false, 1, 16, n)) {
            why = "a whole number 1..16";
            return false;
        }
        o.scale = static_cast<int>(n);
    }
    return true;
}

CommandLine fail(CommandLine& cl, const std::string& message) {
    cl.action = CommandLine::Action::Error;
    cl.error = message;
    return cl;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const char* env_trace) {
    CommandLine cl;
    cl.args.push_back(argc > 0 && argv[0] ? argv[0] : "belvo");
    bool trace_given = false;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        // Screensaver front ends pass the X toolkit's single-dash spelling.
        if (!options_end &&
            (arg == "-root" || arg == "-window-id" || arg.rfind("-window-id=", 0) == 0))
            arg.insert(0, "-");
        if (options_end || arg.size() < 2 || arg[0] != '-' || arg[1] != '-') {
            cl.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool inline_value = false;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inline_value = true;
        }
        const OptionDef* def = nullptr;
        for (const OptionDef& d : kOptions)
            if (name == d.name) def = &d;
        if (!def) return fail(cl, "unknown option --" + name);
        if (def->kind == Kind::Flag) {
            if (inline_value) return fail(cl, "option --" + name + " takes no value");
            if (name == "help") {
                cl.action = CommandLine::Action::Help;
                return cl;
            }
            if (name == "version") {
                cl.action = CommandLine::Action::Version;
                return cl;
            }
            if (name == "headless") cl.options.headless = true;
            if (name == "fullscreen") cl.options.fullscreen = true;
            if (name == "mute") cl.options.mute = true;
            if (name == "root") cl.options.root = true;
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= argc || !argv[i + 1])
                return fail(cl, "option --" + name + " needs a value");
            value = argv[++i];
        }
        std::string why;
        if (!apply(name, value, cl.options, why))
            return fail(cl, "invalid value '" + value + "' for --" + name + ": expected " + why);
        if (name == "trace") trace_given = true;
    }
    if (!trace_given && env_trace && *env_trace) cl.options.trace = env_trace;
    Options& o = cl.options;
    if (o.root || o.window_id) {
        if (o.headless) return fail(cl, "--root and --window-id need an X display, not --headless");
        // A preview adds its window to a command line that says --root.
        if (o.window_id) o.root = false;
        o.screensaver = true;
        o.mute = true;
    }
    return cl;
}

void apply_screensaver_window(const char* env_window, CommandLine& cl) {
    Options& o = cl.options;
    if (cl.action != CommandLine::Action::Run || o.headless || o.window_id) return;
    if (!env_window || !*env_window) return;
    // The daemon names its own window there; with --root it is the virtual
    // root that covers the real one.
    if (!o.root && o.screensaver) return;
    long long n = 0;
    if (!parse_integer(env_window, true, 1, 0x1FFFFFFF, n)) {
        cl.action = CommandLine::Action::Error;
        cl.error = std::string("invalid XSCREENSAVER_WINDOW '") + env_window +
                   "': expected an X window id (decimal or 0x hex)";
        return;
    }
    o.window_id = static_cast<unsigned long>(n);
    o.root = false;
    o.screensaver = true;
    o.mute = true;
}

std::string usage_line() {
    return "usage: belvo [--headless] [--keys SCRIPT] [--seed N] [--epoch SECONDS] [--png FILE] "
           "[--trace FILE] [--timeout SECONDS] [--adapter CODE] [--speed X|max] [--scale N] "
           "[--fullscreen] [--mute] [--root | --window-id ID] [--symmetry N] [--help] [--version] "
           "[--] [shape]";
}

std::string help_text() {
    return "Usage: belvo [options] [shape]\n"
           "Draws random geometric patterns without end. A shape number 1..45 locks that\n"
           "shape; anything else, or none, gives random shapes.\n"
           "\n"
           "Options:\n"
           "  --headless         run without a display (virtual clock, scripted keys)\n"
           "  --keys SCRIPT      keys to type in a headless run, e.g. \"@1s ENTER @20s X\"\n"
           "  --seed N           random seed instead of the clock's\n"
           "  --epoch SECONDS    start of the headless clock, in seconds since 1970\n"
           "  --png FILE         write the screen as a PNG picture when a headless run ends\n"
           "  --trace FILE       write the call trace to FILE (also BELVO_TRACE=FILE)\n"
           "  --timeout SECONDS  end a headless run after this much virtual time (600)\n"
           "  --adapter CODE     display combination code of a headless run (8 = VGA)\n"
           "  --speed X|max      drawing pace, 0.1..1000 times a period PC, or max\n"
           "  --scale N          window scale 1..16 (default: largest that fits)\n"
           "  --fullscreen       start in fullscreen (Alt+Enter toggles)\n"
           "  --mute             no sound\n"
           "  --root             screensaver: draw into the root window (or the\n"
           "                     virtual root named by XSCREENSAVER_WINDOW)\n"
           "  --window-id ID     screensaver: draw into the X window ID (decimal or 0x hex)\n"
           "  --symmetry N       start with symmetry N: 0, 2, 4 or 8\n"
           "  --help             show this help and exit\n"
           "  --version          show the version and exit\n"
           "  --                 end of options (a shape such as -3 may follow)\n"
           "\n"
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
           "As a screensaver (--root, --window-id, or XSCREENSAVER_WINDOW set) there is\n"
           "no title screen, no sound and no keys; SIGTERM ends it.\n"
           "\n"
           "See belvo(6).\n";
}

std::string version_text() {
    return "belvo " BELVO_VERSION
           "\n"
           "A port to Linux of the 1991 DOS program by T.R.Holvane.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace platform
