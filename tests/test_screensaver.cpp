// Screensaver mode: its command line, and the keys the platform types for it
// (the end of the title screen, the starting symmetry). Drawing into a real
// X window is covered by tests/x11/screensaver.sh.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/core.hpp"
#include "platform/core/options.hpp"
#include "platform/dos/clib.hpp"
#include "support/harness.hpp"

namespace {

using Action = platform::CommandLine::Action;

platform::CommandLine parse(std::vector<std::string> args, const char* env_window = nullptr) {
    args.insert(args.begin(), "belvo");
    return platform::parse_command_line(
        args, {.screensaver_window = env_window, .shapes = belvo::shapecount});
}

TEST(HackCommandLine, ChoosesTheWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        bool screensaver;
        bool root;
        unsigned long id;
    };
    const Case cases[] = {
        {{}, nullptr, false, false, 0},
        {{"--root"}, nullptr, true, true, 0},
        {{"--window-id", "0x1a00003"}, nullptr, true, false, 0x1a00003},
        {{"--window-id=4194307"}, nullptr, true, false, 4194307},
        {{"--root", "--window-id", "5"}, nullptr, true, false, 5},
        {{"-root"}, nullptr, true, true, 0},
        {{"-window-id", "0x10"}, nullptr, true, false, 16},
        // The daemon's window: alone, and as the virtual root under --root.
        {{}, "0x400007", true, false, 0x400007},
        {{"--root"}, "123", true, false, 123},
        {{"--window-id", "77"}, "0x400007", true, false, 77},
        {{"--headless"}, "0x400007", false, false, 0},
        {{"--headless"}, "junk", false, false, 0},
    };
    for (const Case& c : cases) {
        const platform::CommandLine cl = parse(c.args, c.env);
        SCOPED_TRACE(testing::Message() << (c.args.empty() ? "" : c.args[0].c_str()) << " env "
                                        << (c.env ? c.env : "unset"));
        ASSERT_EQ(cl.action, Action::Run) << cl.error;
        EXPECT_EQ(cl.options.screensaver, c.screensaver);
        EXPECT_EQ(cl.options.root, c.root);
        EXPECT_EQ(cl.options.window_id, c.id);
        EXPECT_EQ(cl.options.mute, c.screensaver);
    }
}

TEST(HackCommandLine, RejectsBadWindowsAndSymmetries) {
    struct Case {
        std::vector<std::string> args;
        const char* env;
        const char* error;
    };
    const Case cases[] = {
        {{"--window-id", "0"}, nullptr, "--window-id"},
        {{"--window-id", "0x"}, nullptr, "--window-id"},
        {{"--window-id", "12ab"}, nullptr, "--window-id"},
        {{"--window-id", "0x20000000"}, nullptr, "--window-id"},
        {{"--window-id", "-5"}, nullptr, "--window-id"},
        {{"--headless", "--root"}, nullptr, "--headless"},
        {{}, "window", "XSCREENSAVER_WINDOW"},
        {{"--root"}, "0", "XSCREENSAVER_WINDOW"},
        {{"--symmetry", "3"}, nullptr, "--symmetry"},
        {{"--symmetry", "44"}, nullptr, "--symmetry"},
        {{"--symmetry", ""}, nullptr, "--symmetry"},
    };
    for (const Case& c : cases) {
        const platform::CommandLine cl = parse(c.args, c.env);
        EXPECT_EQ(cl.action, Action::Error) << c.args.size() << " " << (c.env ? c.env : "");
        EXPECT_NE(cl.error.find(c.error), std::string::npos) << cl.error;
    }
    for (const char* n : {"0", "2", "4", "8"})
        EXPECT_EQ(parse({"--symmetry", n}).options.symmetry, n[0] - '0');
}

// The desktop's own screensaver runs: screensaver runs (no title, no sound)
// of the picture alone unless --panel says otherwise, drawing into windows of
// their own, so the daemon's window is not taken.
TEST(HackCommandLine, WallpaperAndSaverRuns) {
    struct Case {
        std::vector<std::string> args;
        bool wallpaper, saver, picture_only;
        const char* output;
    };
    const Case cases[] = {
        {{"--wallpaper"}, true, false, true, ""},
        {{"--saver"}, false, true, true, ""},
        {{"--wallpaper", "--panel"}, true, false, false, ""},
        {{"--picture-only", "--saver", "--panel"}, false, true, false, ""},
        {{"--saver", "--output", "HDMI-A-1"}, false, true, true, "HDMI-A-1"},
        {{"--output=DP-2", "--wallpaper", "--fps", "--speed", "2"}, true, false, true, "DP-2"},
    };
    for (const Case& c : cases) {
        const platform::CommandLine cl = parse(c.args, "0x400007");
        SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args.size());
        ASSERT_EQ(cl.action, Action::Run) << cl.error;
        EXPECT_TRUE(cl.options.screensaver);
        EXPECT_TRUE(cl.options.mute);
        EXPECT_EQ(cl.options.wallpaper, c.wallpaper);
        EXPECT_EQ(cl.options.saver, c.saver);
        EXPECT_EQ(cl.options.picture_only, c.picture_only);
        EXPECT_EQ(cl.options.output, c.output);
        EXPECT_EQ(cl.options.window_id, 0u) << "the daemon's window is not ours";
        const platform::DisplayOptions d = platform::display_options(cl.options);
        EXPECT_EQ(d.wallpaper, c.wallpaper);
        EXPECT_EQ(d.saver, c.saver);
        EXPECT_EQ(d.output, c.output);
    }
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--wallpaper", "--saver"}, "together"},
        {{"--headless", "--saver"}, "--headless"},
        {{"--wallpaper", "--root"}, "--root"},
        {{"--saver", "--window-id", "5"}, "--window-id"},
        {{"--output", "DP-1"}, "--wallpaper or --saver"},
        {{"--saver", "--output", ""}, "output"},
        {{"--saver", "--scale", "2"}, "--scale does nothing"},
    };
    for (const auto& c : bad) {
        const platform::CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, Action::Error) << c.args[0] << " " << c.args[1];
        EXPECT_NE(cl.error.find(c.error), std::string::npos) << cl.error;
    }
}

struct Outcome {
    int status;
    std::vector<std::string> trace;
    std::string out;
};

// The whole program in-process with these options set; ! and X at 20
// seconds print the state dump.
Outcome run_with(bool saver, std::optional<int> symmetry, const std::string& keys) {
    harness::Session s({.keys = keys, .graphics = false, .screensaver = saver});
    std::vector<std::string> args;
    if (symmetry) args = {"--symmetry", std::to_string(*symmetry)};
    testing::internal::CaptureStdout();
    const int status = s.run_main(args);
    // The program keeps its text-screen copy to the end of the process; the
    // next run in this process takes a new one.
    dos::free(belvo::textscrn);
    belvo::textscrn = nullptr;
    return {status, s.take_trace(), testing::internal::GetCapturedStdout()};
}

// What happened before the finished screen was first shown.
std::vector<std::string> before_startup(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    int ons = 0;
    for (const std::string& line : trace) {
        if (line == "screenon" && ++ons == 3) break;
        out.push_back(line);
    }
    return out;
}

TEST(HackKeys, TheTitleScreenEndsAtItsFirstPollAndItsKeyIsDropped) {
    const Outcome r = run_with(true, std::nullopt, "@20s ! X");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> start = before_startup(r.trace);
    // No blink (its 200 ms delays) and no peep: the key did nothing else.
    EXPECT_TRUE(harness::only(start, {"delay", "sound"}).empty());
    EXPECT_EQ(harness::only(r.trace, {"sound"}).size(), 0u);
    EXPECT_NE(r.out.find("symmetry       =    4\n"), std::string::npos) << r.out;

    // Without the screensaver the title waits for its key.
    const Outcome window = run_with(false, std::nullopt, "@1s ENTER @20s ! X");
    EXPECT_FALSE(harness::only(before_startup(window.trace), {"delay"}).empty());
}

TEST(HackKeys, SymmetryIsTypedOnceTheScreenIsBuilt) {
    for (const bool saver : {true, false}) {
        for (const int n : {0, 8}) {
            const Outcome r = run_with(saver, n, saver ? "@20s ! X" : "@1s ENTER @20s ! X");
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.out.find("symmetry       =    " + std::to_string(n) + "\n"),
                      std::string::npos)
                << "saver " << saver << "\n"
                << r.out;
            EXPECT_EQ(harness::only(r.trace, {"sound"}).size(), 0u) << "saver " << saver;
        }
    }
}

}  // namespace

namespace {

// Nobody types at a screensaver: the platform types + , M and C every so
// often once the patterns run, and the program takes them as any key.
TEST(Screensaver, ColoursCycleMixAndWipeOnTheirOwn) {
    const struct {
        std::vector<std::string> options;
        const char* key;  // as the trace shows it read
        int times;        // in the 60 s after the screen is built
    } cases[] = {
        {{"--cycle-colours", "2"}, "getch 43", 30},
        {{"--mix-every", "10"}, "getch 77", 6},
        {{"--wipe-every", "0.5"}, "getch 67", 2},
        {{}, "getch 43", 0},
    };
    for (const auto& c : cases) {
        harness::TempDir dir;
        std::vector<std::string> args = {"--headless",       "--seed",  "5", "--keys",
                                         "@1s ENTER @61s X", "--trace", "t"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const harness::RunResult r = harness::run_belvo(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream trace(harness::read_file(dir / "t"));
        int n = 0;
        for (std::string line; std::getline(trace, line);) n += line == c.key;
        // The clock starts once the screen is built, a little after 1 s.
        EXPECT_GE(n, c.times > 0 ? c.times - 1 : 0) << c.key;
        EXPECT_LE(n, c.times) << c.key;
    }
}

}  // namespace

namespace {

// What the settings dialog can pass, read from data/belvo.xml: the fixed
// arguments of its commands, and for each widget the arguments of each of
// its choices ("" for one that adds none).
struct DialogArgs {
    std::vector<std::string> fixed;
    std::vector<std::vector<std::string>> choices;
};

std::string attribute(const std::string& tag, const char* name) {
    std::smatch m;
    const std::regex re(std::string("\\s") + name + "=\"([^\"]*)\"");
    return std::regex_search(tag, m, re) ? m[1].str() : "";
}

DialogArgs dialog_args() {
    const std::string xml = harness::read_file(std::string(BELVO_SOURCE_DIR) + "/data/belvo.xml");
    DialogArgs d;
    const std::regex tag(R"(<(command|select|boolean|number)\b[^>]*>)");
    for (std::sregex_iterator t(xml.begin(), xml.end(), tag), e; t != e; ++t) {
        const std::string kind = (*t)[1], text = (*t)[0];
        if (kind == "command") {
            d.fixed.push_back(attribute(text, "arg"));
        } else if (kind == "boolean") {
            d.choices.push_back({"", attribute(text, "arg-set") + attribute(text, "arg-unset")});
        } else if (kind == "number") {
            // The dialog leaves the default out; the ends of the range may be given.
            std::vector<std::string> values = {""};
            for (const char* end : {"low", "high", "default"}) {
                std::string arg = attribute(text, "arg");
                arg.replace(arg.find('%'), 1, attribute(text, end));
                values.push_back(arg);
            }
            d.choices.push_back(values);
        } else {
            const std::size_t close =
                xml.find("</select>", static_cast<std::size_t>(t->position()));
            const std::string body = xml.substr(static_cast<std::size_t>(t->position()),
                                                close - static_cast<std::size_t>(t->position()));
            std::vector<std::string> options;
            const std::regex option(R"(<option\b[^>]*>)");
            for (std::sregex_iterator o(body.begin(), body.end(), option); o != e; ++o)
                options.push_back(attribute((*o)[0], "arg-set"));
            d.choices.push_back(options);
        }
    }
    return d;
}

std::vector<std::string> split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Every command line the dialog can make is one the program takes as a
// screensaver run: each choice of each widget with every choice of the
// others, after the fixed arguments. The panel's checkbox brings back what
// the fixed --picture-only leaves out, and a choice wins over the fixed
// value of its option.
TEST(SettingsDialog, EveryCommandLineItCanPassIsAccepted) {
    const DialogArgs d = dialog_args();
    ASSERT_FALSE(d.fixed.empty());
    const auto offers = [&](const std::string& arg) {
        for (const auto& c : d.choices)
            for (const std::string& a : c)
                if (a.find(arg) != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(offers("--panel") && offers("--cycle-colours") && offers("--shape"));
    std::vector<std::string> fixed;
    for (const std::string& a : d.fixed)
        for (const std::string& w : split(a)) fixed.push_back(w);
    const platform::Options base = parse(fixed).options;
    EXPECT_TRUE(base.picture_only) << "the picture alone unless the checkbox says";
    const std::regex cycle(R"(--cycle-colours (\S+))");
    std::vector<std::size_t> pick(d.choices.size(), 0);
    for (bool more = true; more;) {
        std::vector<std::string> args = fixed;
        std::string chosen;
        for (std::size_t i = 0; i < pick.size(); ++i) chosen += " " + d.choices[i][pick[i]];
        for (const std::string& w : split(chosen)) args.push_back(w);
        const platform::CommandLine cl = parse(args);
        ASSERT_EQ(cl.action, Action::Run) << chosen << ": " << cl.error;
        EXPECT_TRUE(cl.options.screensaver) << chosen;
        EXPECT_EQ(cl.options.picture_only, chosen.find("--panel") == std::string::npos) << chosen;
        std::smatch m;
        const double every =
            std::regex_search(chosen, m, cycle) ? std::stod(m[1].str()) : base.cycle_colours_s;
        EXPECT_EQ(cl.options.cycle_colours_s, every) << chosen;
        // The next combination, the first widget's choice turning fastest.
        more = false;
        for (std::size_t i = 0; i < pick.size() && !more; ++i) {
            more = ++pick[i] < d.choices[i].size();
            if (!more) pick[i] = 0;
        }
    }
}

}  // namespace
