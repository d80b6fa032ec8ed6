// The command line, its table and the process entry.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/core/options.hpp"
#include "platform/present/shown.hpp"
#include "tests/support/harness.hpp"

namespace {

using Action = platform::CommandLine::Action;

// Read as the entry reads it, against the program's shapes.
platform::CommandLine parse(std::vector<std::string> args, platform::Environment env = {}) {
    // The parser expects the program's name first, as in argv, and hands it back as the first of
    // cl.args.
    args.insert(args.begin(), "belvo");
    // Only a missing count is filled in, so a test can bring its own. The ranges 0..45 expected
    // below rest on the program's count being 45.
    if (!env.shapes) env.shapes = belvo::shapecount;
    return platform::parse_command_line(args, env);
}

// Puts no space before the first word, so the result can also be compared whole, as in "belvo 7".
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// The expected text need only be part of the message; rows that give just the option's name leave
// the wording open. Ranges are tried one step outside each end, such as 0 and 17 for 1..16.
TEST(CommandLine, Rejects) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // expected in the message
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--headless", "--keys"}, "--keys needs a value"},
        {{"--speed", "0.05"}, "--speed: out of range 0.1..1000"},
        {{"--speed", "1001"}, "--speed: out of range 0.1..1000"},
        {{"--speed", "fast"}, "--speed"},
        {{"--speed", "nan"}, "--speed"},
        {{"--speed=inf"}, "--speed"},
        {{"--speed", ""}, "--speed"},
        {{"--scale", "0"}, "--scale: out of range 1..16"},
        {{"--scale", "17"}, "--scale: out of range 1..16"},
        {{"--scale", "2.5"}, "--scale: expected a whole number 1..16"},
        {{"--adapter", "256"}, "--adapter: out of range 0..255"},
        {{"--adapter", "-1"}, "--adapter: out of range 0..255"},
        {{"--adapter", "0x"}, "--adapter"},
        {{"--seed", "-1"}, "--seed: out of range 0..4294967295"},
        {{"--seed", "4294967296"}, "--seed: out of range 0..4294967295"},
        {{"--seed", "12abc"}, "--seed: expected a whole number"},
        {{"--epoch", "-5"}, "--epoch: out of range 0..2147483647"},
        {{"--epoch", "2147483648"}, "--epoch: out of range 0..2147483647"},
        {{"--timeout", "0"}, "--timeout"},
        {{"--timeout", "1e10"}, "--timeout: out of range"},
        {{"--png", ""}, "--png: expected a file name"},
        {{"--mute=yes"}, "--mute takes no value"},
        {{"--hel"}, "unknown option --hel"},  // no abbreviations
        {{"--shape", "46"}, "--shape: out of range 0..45"},
        {{"--shape", "7", "9"}, "--shape 7 and the shape argument '9'"},
        {{"-3", "--shape=1"}, "--shape 1 and the shape argument '-3'"},
        // Numbers far beyond 64 bits never wrap into range.
        {{"--seed", "18446744073709551617"}, "--seed: out of range 0..4294967295"},
        {{"--seed", "0x10000000000000001"}, "--seed: out of range"},
        {{"--adapter", "18446744073709551620"}, "--adapter: out of range 0..255"},
        {{"--scale", "18446744073709551617"}, "--scale: out of range 1..16"},
        {{"--epoch", "99999999999999999999"}, "--epoch: out of range"},
        {{"--window-id", "18446744073709551617"}, "--window-id: out of range"},
        {{"--shape", "18446744073709551617"}, "--shape: out of range 0..45"},
        {{"--speed", "1e400"}, "--speed: out of range"},
        {{"--keys", "+999999999999999 +999999999999999"}, "0..1000000000000s"},
        {{"--keys", "@99999999999999999999s"}, "0..1000000000000s"},
        // Options that do nothing in the run asked for.
        {{"--headless", "--scale", "2"}, "--scale does nothing in a headless run"},
        {{"--headless", "--fullscreen"}, "--fullscreen does nothing in a headless run"},
        {{"--adapter", "4"}, "--adapter does nothing in a window run"},
        {{"--root", "--scale", "2"}, "--scale does nothing in a screensaver run"},
        {{"--fps"}, "--fps does nothing in a window run"},
        // One dash: only the X toolkit's spellings and numbers.
        {{"-fullscreen", "-mute"}, "unknown option -fullscreen (did you mean --fullscreen?)"},
        {{"-speed=2"}, "unknown option -speed (did you mean --speed?)"},
        {{"-hx"}, "unknown option -hx"},
        {{"-3x"}, "unknown option -3x"},
        {{"-cycle-colors"}, "unknown option -cycle-colors (did you mean --cycle-colours?)"},
        // What the user typed comes back escaped and cut.
        {{"--bogus\x1b]0;x\x07"}, "unknown option --bogus\\x1b]0;x\\x07"},
        {{"--speed", std::string(5000, '7')},
         "invalid value '" + std::string(60, '7') + "...' for --speed"},
        {{"--scale", "\n2"}, "invalid value '\\n2' for --scale"},
    };
    for (const auto& c : cases) {
        const platform::CommandLine cl = parse(c.args);
        EXPECT_EQ(cl.action, Action::Error) << joined(c.args);
        EXPECT_NE(cl.error.find(c.error), std::string::npos) << joined(c.args) << ": " << cl.error;
        // A newline typed by the user must come back escaped, so that the error stays on one line.
        EXPECT_EQ(cl.error.find('\n'), std::string::npos);
        // Holds even for the value of 5000 digits, because only its first 60 characters are shown.
        EXPECT_LE(cl.error.size(), 160u) << cl.error;
    }
    // The browser page has neither a headless mode nor files to give.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless"}, {"--png", "a.png"}, {"--root"}, {"--scale=2"}}) {
        // The same options that pass elsewhere, --scale=2 in a window or --headless by itself, are
        // refused once the environment says browser.
        const platform::CommandLine cl = parse(args, {.browser = true});
        EXPECT_EQ(cl.action, Action::Error) << args[0];
        EXPECT_NE(cl.error.find("does nothing in the browser"), std::string::npos) << cl.error;
    }
}

TEST(CommandLine, Accepts) {
    // Mixes the two ways to give a value, "--seed=0xFFFF" and "--epoch 662688000". The "--" ends
    // the options and is dropped, so the "--speed" after it is a plain argument and does not
    // disturb the "max" before it.
    const platform::CommandLine cl =
        parse({"--headless", "--keys", "@1s ENTER X", "--seed=0xFFFF", "--epoch", "662688000",
               "--png", "out.png", "--timeout", "2.5", "--adapter", "0x1A", "--speed", "max",
               "--mute", "7", "--", "--speed", "-3"});
    // The options are only worth reading after a good parse, so a failure stops here and shows the
    // error.
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    const platform::Options& o = cl.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.keys, "@1s ENTER X");
    // Seed and epoch are optionals, so that not given differs from 0; each is checked before it is
    // dereferenced.
    ASSERT_TRUE(o.seed.has_value());
    EXPECT_EQ(*o.seed, 0xFFFFu);
    ASSERT_TRUE(o.epoch.has_value());
    EXPECT_EQ(*o.epoch, 662688000);
    EXPECT_EQ(o.png, "out.png");
    EXPECT_DOUBLE_EQ(o.timeout_s, 2.5);
    EXPECT_EQ(o.adapter, 0x1A);
    // "max" is stored as 0, which no number can give because the range starts at 0.1.
    EXPECT_EQ(o.speed, 0.0);
    EXPECT_TRUE(o.mute);
    // Everything that is not an option reaches the program untouched, in order.
    EXPECT_EQ(cl.args, (std::vector<std::string>{"belvo", "7", "--speed", "-3"}));
    // has() takes the name without dashes and tells whether the option was given, not what its
    // value is.
    EXPECT_TRUE(cl.has("timeout"));
    EXPECT_FALSE(cl.has("scale"));

    // --png, --keys and --timeout are good in a window run too, unlike --fps, which Rejects shows
    // refused there.
    const platform::CommandLine window = parse(
        {"--scale=16", "--fullscreen", "--png", "w.png", "--keys", "@1s ENTER", "--timeout", "60"});
    ASSERT_EQ(window.action, Action::Run) << window.error;
    EXPECT_EQ(window.options.scale, 16);
    EXPECT_TRUE(window.options.fullscreen);

    // "-3" starts with a dash but is a number, so it goes through as a shape argument and is not
    // read as an option.
    const platform::CommandLine plain = parse({"-3", "--speed", "0.1"});
    ASSERT_EQ(plain.action, Action::Run);
    EXPECT_EQ(plain.args, (std::vector<std::string>{"belvo", "-3"}));
    EXPECT_DOUBLE_EQ(plain.options.speed, 0.1);
    EXPECT_FALSE(plain.options.seed.has_value());
    // The ends of the ranges belong to them: 1000 is good and 1001 is refused; 4294967295 is the
    // last seed and 4294967296 is refused.
    EXPECT_EQ(parse({"--speed", "1000"}).options.speed, 1000.0);
    // An option that needs a value takes the next word even if it looks like an option, so mute is
    // not set by this.
    EXPECT_EQ(parse({"--trace", "--mute"}).options.trace, "--mute") << "a value is taken whole";
    EXPECT_EQ(parse({"--seed", "4294967295"}).options.seed, 4294967295u);
    // Leading zeros do not count as overflow: the value decides, not the number of digits.
    EXPECT_EQ(parse({"--seed", "000000000000000000000000000042"}).options.seed, 42u);
    EXPECT_EQ(parse({"--epoch", "2147483647"}).options.epoch, 2147483647);
    // --shape stands for the bare shape argument.
    EXPECT_EQ(parse({"--shape", "7"}).args, (std::vector<std::string>{"belvo", "7"}));
    // Zero is passed on as "0" and is not dropped as if no shape had been given.
    EXPECT_EQ(parse({"--shape=0"}).args, (std::vector<std::string>{"belvo", "0"}));
}

// The shape numbers are the program's: the parser and --help take them
// from the entry.
TEST(CommandLine, ShapeNumbersAreTheProgramsToCount) {
    platform::Environment nine;
    // A count that is not zero is left alone by parse(), so the limits below come from this 9.
    nine.shapes = 9;
    // The count itself is the last good number, so 9 passes and 10 is the first refused.
    EXPECT_EQ(parse({"--shape", "9"}, nine).args, (std::vector<std::string>{"belvo", "9"}));
    EXPECT_NE(parse({"--shape", "10"}, nine).error.find("--shape: out of range 0..9"),
              std::string::npos);
    const std::string help = platform::help_text(9);
    EXPECT_NE(help.find("A shape number 1..9 locks"), std::string::npos);
    // The help shows two ranges from one count: 1..9 to lock a shape, with 0 set apart as random,
    // while the parser's own range starts at 0.
    EXPECT_NE(help.find("lock shape N, 1..9 (0: random)"), std::string::npos);
}

// With one dash only certain spellings are options; Rejects holds the other side, where
// -fullscreen is refused with a hint.
TEST(CommandLine, SingleDashSpellings) {
    EXPECT_EQ(parse({"-h"}).action, Action::Help);
    EXPECT_EQ(parse({"-help"}).action, Action::Help);
    EXPECT_EQ(parse({"-version"}).action, Action::Version);
    EXPECT_TRUE(parse({"-root"}).options.root);
    // The single-dash form also takes its value after "=" and in hexadecimal: 0x10 is 16.
    EXPECT_EQ(parse({"-window-id=0x10"}).options.window_id, 16u);
    // --fps alone is an error in a window run, so this row also shows that -root was understood
    // first.
    EXPECT_TRUE(parse({"-root", "-fps"}).options.fps);
    // A number, or a dash alone, is a shape argument.
    for (const char* shape : {"-3", "-45", "-"})
        EXPECT_EQ(parse({shape}).args, (std::vector<std::string>{"belvo", shape})) << shape;
    // After "--" even a help spelling is an ordinary argument and starts no help.
    EXPECT_EQ(parse({"--", "-h"}).args, (std::vector<std::string>{"belvo", "-h"}));
}

// Control bytes come back as \n, \t or \xNN, and a backslash is doubled so that typed text cannot
// be mistaken for an escape. Valid UTF-8 stays as it is, while each byte of a malformed sequence
// is escaped by itself.
TEST(CommandLine, ValuesAreShownEscapedAndCut) {
    const struct {
        // Strings with a length of their own: "a\0b" is built with the length 3, because from a
        // plain literal the copy would end at the NUL.
        std::string in, out;
    } cases[] = {
        {"plain value", "plain value"},
        {"tab\there\r\n", "tab\\there\\r\\n"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
        // Not UTF-8: a lone continuation, a cut sequence, an overlong form, a surrogate.
        {"\x80x\xC3", "\\x80x\\xc3"},
        {"\xC0\xAF \xED\xA0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},
        {std::string(60, 'x'), std::string(60, 'x')},
        {std::string(61, 'x'), std::string(60, 'x') + "..."},
        // Cut by characters, never inside one.
        {std::string(59, 'x') + "\xC3\xA9\xC3\xA9", std::string(59, 'x') + "\xC3\xA9..."},
    };
    // The limit counts characters: 60 pass whole and 61 are cut. In the last row 59 x and two
    // accented letters make 61 characters in 63 bytes, so the first accented letter stays whole
    // and the second gives way to the dots.
    for (const auto& c : cases) EXPECT_EQ(platform::shown(c.in), c.out) << c.in;
    // A limit of 0 turns the cut off.
    EXPECT_EQ(platform::shown(std::string(100, 'y'), 0), std::string(100, 'y'));
}

// The environment's value stands in only while the option is absent; an empty variable leaves the
// trace name empty, the same as no trace at all.
TEST(CommandLine, TraceOptionWinsOverTheEnvironment) {
    EXPECT_EQ(parse({}, {.trace = "env.trace"}).options.trace, "env.trace");
    EXPECT_EQ(parse({"--trace", "opt.trace"}, {.trace = "env.trace"}).options.trace, "opt.trace");
    EXPECT_EQ(parse({}, {.trace = ""}).options.trace, "");
}

// The words are taken from left to right and the first that settles the matter ends the parse.
// "--help --bogus" is therefore help, and "--bogus --help" is an error.
TEST(CommandLine, HelpAndVersionStopTheParse) {
    EXPECT_EQ(parse({"--help", "--bogus"}).action, Action::Help);
    EXPECT_EQ(parse({"7", "--version"}).action, Action::Version);
    EXPECT_EQ(parse({"--bogus", "--help"}).action, Action::Error);
}

// --- The table and the documents ---------------------------------------------

std::string source(const char* path) {
    // Reads from the source tree, so the documents compared are the ones being edited and not an
    // installed copy.
    return harness::read_file(std::string(BELVO_SOURCE_DIR) + "/" + path);
}

// Names without their dashes. The documents are gathered into the same form, so their order plays
// no part in the comparison.
std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const platform::OptionRow& row : platform::option_table()) names.insert(row.name);
    return names;
}

// The README's Options table: `--name VALUE` in the first column.
std::set<std::string> readme_options(std::set<std::string>* with_values) {
    // Besides the names it returns, it fills with_values with the name and value as the first
    // column spells them, so that both can be checked from one reading.
    const std::string readme = source("README.md");
    const std::size_t start = readme.find("\n## Options\n");
    EXPECT_NE(start, std::string::npos);
    // Searches from start + 1, because start is the newline in front of the heading and the search
    // would otherwise find that heading again. Without a later heading, end is npos and substr
    // runs to the end of the text.
    const std::size_t end = readme.find("\n## ", start + 1);
    std::istringstream in(readme.substr(start, end - start));
    std::set<std::string> names;
    // Group 1 is the name and group 3 the value without its leading space; group 2 is there only
    // to make the pair optional.
    const std::regex item("`--([a-z-]+)( ([^`]+))?`");
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match only at the front, so this tests how the line starts and
        // leaves headings and prose out.
        if (line.rfind("| `--", 0) != 0) continue;
        // The first cell ends at the first unescaped bar.
        std::size_t bar = 1;
        while ((bar = line.find('|', bar)) != std::string::npos && line[bar - 1] == '\\') ++bar;
        // Leaves out the row's leading bar and stops before the bar that ends the cell. A bar
        // inside a value is written \| in Markdown, so a cell with `--speed X\|max` stays in one
        // piece.
        std::string cell = line.substr(1, bar - 1);
        // Drops the backslash of each escaped bar, which turns X\|max into X|max, the way the
        // option table writes it.
        for (std::size_t p; (p = cell.find("\\|")) != std::string::npos;) cell.erase(p, 1);
        // One cell may name several options, each in its own backquotes, and all of them are
        // taken.
        for (std::sregex_iterator m(cell.begin(), cell.end(), item), e; m != e; ++m) {
            names.insert((*m)[1]);
            // For a flag group 3 has not matched, so the entry is the bare name with no trailing
            // space.
            with_values->insert((*m)[1].str() + ((*m)[3].matched ? " " + (*m)[3].str() : ""));
        }
    }
    return names;
}

// The manual page's OPTIONS section: the tag of each .TP paragraph.
std::set<std::string> manual_options() {
    const std::string page = source("data/belvo.6.in");
    const std::size_t start = page.find("\n.SH OPTIONS\n");
    EXPECT_NE(start, std::string::npos);
    // The same cut as in the README: from the OPTIONS heading to the next .SH, or to the end of
    // the page.
    const std::size_t end = page.find("\n.SH ", start + 1);
    std::istringstream in(page.substr(start, end - start));
    std::set<std::string> names;
    // Accepts the macros .B, .BI and .BR. The page writes a dash as \-, so ".BI \-\-window\-id"
    // gives "window\-id", and removing the backslashes leaves window-id.
    const std::regex tag(R"(^\.B[IR]? \\-\\-((?:[a-z]|\\-)+))");
    // Only the line right after .TP is a tag, so options mentioned in bold within a paragraph are
    // not counted.
    bool after_tp = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (after_tp && std::regex_search(line, m, tag))
            names.insert(std::regex_replace(m[1].str(), std::regex(R"(\\)"), ""));
        // Set after the line has been tested, so that at the next line it still speaks of the line
        // before.
        after_tp = line.rfind(".TP", 0) == 0;
    }
    return names;
}

// Sets are compared for equality, which catches both an option the documents lack and one they
// list that the table does not have.
TEST(OptionTable, TheManualAndTheReadmeListItsOptions) {
    std::set<std::string> readme_values;
    // This call also fills readme_values, so it has to come before the comparison that uses them.
    EXPECT_EQ(readme_options(&readme_values), table_names());
    std::set<std::string> values;
    for (const platform::OptionRow& row : platform::option_table())
        values.insert(std::string(row.name) + (row.value ? std::string(" ") + row.value : ""));
    EXPECT_EQ(readme_values, values) << "the README names the values as --help does";
    EXPECT_EQ(manual_options(), table_names());
}

// The names the settings file takes, in the README, the manual page and
// --help, as the table marks them.
TEST(OptionTable, TheDocumentsListTheSettings) {
    // Only rows marked as settings; the three documents are each held against this one set.
    std::set<std::string> settable;
    for (const platform::OptionRow& row : platform::option_table())
        if (row.setting) settable.insert(row.name);
    // Takes the words between a fixed lead-in and the next full stop. Each document must keep that
    // lead-in word for word, and the sentence may hold nothing but option names, because every
    // lower-case word in it counts as one.
    const auto listed = [](std::string text, const std::string& after, const char* what) {
        const std::size_t at = text.find(after);
        EXPECT_NE(at, std::string::npos) << what;
        // EXPECT_NE does not leave the lambda, so this return keeps the code below from working
        // with a position that was not found.
        if (at == std::string::npos) return std::set<std::string>{};
        text = text.substr(at + after.size());
        // Turns the manual's \- into a plain dash before the words are picked out; otherwise
        // "window\-id" would fall into window and id.
        text = std::regex_replace(text.substr(0, text.find('.')), std::regex(R"(\\-)"), "-");
        text = std::regex_replace(text, std::regex(R"([`\n])"), " ");
        std::set<std::string> names;
        const std::regex name("[a-z][a-z-]*");
        for (std::sregex_iterator m(text.begin(), text.end(), name), e; m != e; ++m)
            names.insert(m->str());
        return names;
    };
    EXPECT_EQ(listed(source("README.md"), "These can be set there:\n", "README"), settable);
    EXPECT_EQ(listed(source("data/belvo.6.in"), "long option names of these options:\n", "manual"),
              settable);
    const std::string help = platform::help_text(belvo::shapecount);
    std::set<std::string> in_help = listed(help, "of these options:\n", "--help");
    // The other spelling has no row of its own in the table, so it would make the sets differ.
    in_help.erase("cycle-colors");  // shown beside its row's name
    EXPECT_EQ(in_help, settable);
    EXPECT_NE(help.find("$XDG_CONFIG_HOME/belvo/belvo.conf"), std::string::npos);
}

// Checks the help text that the parser's library builds; the process test further down checks that
// the program prints the same.
TEST(OptionTable, HelpAndUsageShowEveryRow) {
    const std::string help = platform::help_text(belvo::shapecount);
    for (const platform::OptionRow& row : platform::option_table()) {
        std::string spelled = std::string("--") + row.name;
        if (row.value) spelled += std::string(" ") + row.value;
        // The row must stand at the start of a line after two blanks and be followed by a space or
        // a line end, so that an option is not found as the front part of a longer name.
        const bool listed = help.find("\n  " + spelled + " ") != std::string::npos ||
                            help.find("\n  " + spelled + "\n") != std::string::npos;
        EXPECT_TRUE(listed) << spelled;
    }
    std::istringstream lines(help);
    // Keeps every line of the help within an 80-column terminal without wrapping.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(help.find("-h, -help"), std::string::npos);
}

// --- The process entry --------------------------------------------------------

TEST(ProcessEntry, UsageHelpAndVersion) {
    // These rows start the real program, so they cover what the parser tests cannot: the exit
    // status and which stream a message goes to.
    const struct {
        std::vector<std::string> args;
        int status;
        // Only a part of the output. An empty string is found in any text, so "" here asks for
        // nothing by itself.
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    } cases[] = {
        {{"--help"}, 0, "--speed X|max", ""},
        {{"-h"}, 0, "--speed X|max", ""},
        {{"--version"}, 0, "belvo " BELVO_VERSION "\nA port", ""},
        {{"-version"}, 0, "belvo " BELVO_VERSION "\n", ""},
        {{"--bogus"}, 64, "", "belvo: unknown option --bogus\nTry 'belvo --help'.\n"},
        {{"--seed"}, 64, "", "belvo: option --seed needs a value\nTry 'belvo --help'.\n"},
        {{"-fullscreen"},
         64,
         "",
         "belvo: unknown option -fullscreen (did you mean --fullscreen?)\n"},
        {{"--headless", "--trace", "/nonexistent-dir/t.trace"}, 64, "", "trace"},
    };
    for (const auto& c : cases) {
        // The program's two streams are caught separately, so text on the wrong one makes a row
        // fail.
        const harness::RunResult r = harness::run_belvo(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << '\n' << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Closes the gap left by "": a run that fails must leave standard output empty, so that a
        // pipe gets no half answer.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
        }
    }
    // The whole output, not a part: nothing may be added to or missing from the text, and the
    // program must pass the same shape count as this test.
    EXPECT_EQ(harness::run_belvo({"--help"}).out, platform::help_text(belvo::shapecount));
}

// Numbers that wrapped at 2^64 (and key-script waits that did) are usage
// errors that name the option and its range.
TEST(ProcessEntry, NumbersOutOfRangeAreUsageErrors) {
    // 2^64 is 18446744073709551616, so the numbers ending in 617 would wrap to 1 and the one
    // ending in 620 to 4, all of them valid values. Only a check made before the wrap can refuse
    // them.
    const struct {
        std::vector<std::string> args;
        const char* range;
    } cases[] = {
        {{"--seed", "18446744073709551617"}, "--seed: out of range 0..4294967295"},
        {{"--adapter", "18446744073709551620"}, "--adapter: out of range 0..255"},
        {{"--scale", "18446744073709551617"}, "--scale: out of range 1..16"},
        {{"--epoch", "18446744073709551617"}, "--epoch: out of range 0..2147483647"},
        {{"--window-id", "18446744073709551617"}, "--window-id: out of range 1..536870911"},
        {{"--shape", "18446744073709551617"}, "--shape: out of range 0..45"},
        {{"--keys", "+999999999999999 +999999999999999 +999999999999999 ENTER"},
         "0..1000000000000s"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless"};
        // --scale does nothing in a headless run and is refused for that, as Rejects shows, so it
        // runs without --headless, and --window-id is treated alike. No window is needed, because
        // the bad number ends the run first.
        if (c.args[0] == "--scale" || c.args[0] == "--window-id") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        const harness::RunResult r = harness::run_belvo(args);
        EXPECT_EQ(r.status, 64) << c.args[0] << '\n' << r.err;
        EXPECT_NE(r.err.find(c.range), std::string::npos) << r.err;
        // The newline in front shows that the hint has a line of its own, after the error.
        EXPECT_NE(r.err.find("\nTry 'belvo --help'.\n"), std::string::npos) << r.err;
        // The full usage text would bury the one line that names the mistake.
        EXPECT_EQ(r.err.find("usage: belvo"), std::string::npos) << r.err;
    }
}

// Output that cannot be written gives one line on standard error and 74.
TEST(ProcessEntry, UnwritableOutputIsReported) {
    // Each of these writes to standard output by another route: the help text, the version, and
    // the dump at the end of a run.
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"--version"},
        // The state dump at a quit (! turns it on).
        {"--headless", "--seed", "1", "--keys", "@1s ENTER @2s ! @3s ESC"},
    };
    for (const auto& args : cases) {
        // The last argument is where standard output goes. On Linux, writing to /dev/full fails
        // with "No space left on device", which gives the exact message expected below.
        const harness::RunResult r = harness::run_belvo(args, "", "/dev/full");
        EXPECT_EQ(r.status, 74) << args[0] << '\n' << r.err;
        EXPECT_EQ(r.err, "belvo: cannot write standard output: No space left on device\n")
            << args[0];
    }
    // A reader that is gone: SIGPIPE is ignored, so the write fails and says so.
    int fds[2];
    // The read end is closed before the program starts, so its first write to the pipe fails with
    // a broken pipe.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // The path names the write end by its descriptor number, so that end must stay open until the
    // run is over and is closed only afterwards.
    const harness::RunResult piped =
        harness::run_belvo({"--version"}, "", "/proc/self/fd/" + std::to_string(fds[1]));
    ::close(fds[1]);
    // Under the default action of SIGPIPE the program would end by the signal and have neither
    // this status nor a message.
    EXPECT_EQ(piped.status, 74);
    EXPECT_EQ(piped.err, "belvo: cannot write standard output: Broken pipe\n");
    // Without the dump there is nothing to write and nothing fails.
    const harness::RunResult quiet = harness::run_belvo(
        {"--headless", "--seed", "1", "--keys", "@1s ENTER @3s ESC"}, "", "/dev/full");
    // The same full device as above, but the keys have no "!", so success here shows that the
    // device alone is not an error.
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Over the file-size limit SIGXFSZ is ignored: the picture's write fails
// and is reported, instead of the signal ending the process.
TEST(ProcessEntry, AFileSizeLimitFailsTheWriteInsteadOfEndingTheRun) {
    const std::string dir = harness::temp_dir();
    // The limit is set in the shell that system() starts, so this test process keeps its own. exec
    // then puts the program in the shell's place, which makes the status below the program's and
    // not one the shell worked out from it.
    const std::string command = "ulimit -f 8; exec '" BELVO_EXE
                                "' --headless --seed 1 --keys '@1s ENTER @2s X' --png '" +
                                dir + "/out.png' 2>'" + dir + "/err'";
    const int status = std::system(command.c_str());
    // Fails if a signal ended the program; WEXITSTATUS means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 74);
    // rfind at position 0 asks that the error file begin with the program's name, which an empty
    // file does not.
    EXPECT_EQ(harness::read_file(dir + "/err").rfind("belvo: ", 0), 0u);
}

// The run ends with status 6 and speaks twice: the plain apology on standard output, and the
// display code that caused it on standard error.
TEST(ProcessEntry, NoVgaNamesTheCause) {
    const harness::RunResult r = harness::run_belvo({"--headless", "--adapter", "4"});
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.out.find("Sorry, this doesn't look like a VGA system to me!\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("display code 4"), std::string::npos) << r.err;
}

// The epoch is fixed along with the seed, so the time of day is not left open between the runs.
// The keys leave at a set moment, and the pictures are compared byte for byte.
TEST(ProcessEntry, SeededRunsRepeat) {
    const std::string dir = harness::temp_dir();
    auto run = [&](const char* seed, const char* png) {
        // The picture's name is relative, so it lands in dir, which is passed as the folder to run
        // in.
        const harness::RunResult r =
            harness::run_belvo({"--headless", "--seed", seed, "--epoch", "662688000", "--keys",
                                "@1s ENTER @4s X", "--png", png},
                               dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return harness::read_file(dir + "/" + png);
    };
    const std::string a = run("7", "a.png");
    // Two runs that wrote nothing would also be equal, so the first picture must have content.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(run("7", "b.png"), a);
    // The other half of the test: if the seed were ignored, the check above would still pass.
    EXPECT_NE(run("8", "c.png"), a);
}

// --shape N and the bare shape argument run the same program.
TEST(ProcessEntry, ShapeOptionIsTheShapeArgument) {
    const std::string dir = harness::temp_dir();
    // All runs write their trace to the same path, and each is read back before the next run
    // replaces it. What differs between the command lines is the shape alone.
    auto trace = [&](std::vector<std::string> shape) {
        std::vector<std::string> args = {"--headless",      "--seed",    "3",
                                         "--epoch",         "662688000", "--keys",
                                         "@1s ENTER @3s X", "--trace",   dir + "/t"};
        args.insert(args.end(), shape.begin(), shape.end());
        const harness::RunResult r = harness::run_belvo(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return harness::read_file(dir + "/t");
    };
    const std::string bare = trace({"12"});
    // Without this, two empty traces would count as the same program run.
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(trace({"--shape", "12"}), bare);
    // Another shape must change the trace; otherwise equal traces would say nothing about the
    // shape having been used.
    EXPECT_NE(trace({"--shape", "13"}), bare);
}

}  // namespace

namespace {

// The settings file, read as the parser reads it; skip_bad as for the
// default file.
platform::CommandLine with_settings(const std::string& text, std::vector<std::string> args = {},
                                    bool skip_bad = false) {
    // The environment holds only a pointer to the settings, so this vector has to live until
    // parse() has returned.
    const std::vector<platform::Setting> settings = platform::read_settings(text);
    platform::Environment env;
    env.settings = &settings;
    // Only a name for the messages; the text comes from the argument and no such file is opened.
    env.settings_path = "belvo.conf";
    // Decides what a bad line does: without it the parse ends in Action::Error, with it the line
    // becomes a warning and the rest applies.
    env.skip_bad_settings = skip_bad;
    return parse(std::move(args), env);
}

// One text tries the freedoms of the format: comments on their own line or after a value, blank
// lines, spaces around "=" or none, words such as yes and off for flags, and hexadecimal numbers.
TEST(Settings, GoodLinesSetTheirOptions) {
    const platform::CommandLine cl = with_settings(
        "# the desktop's\n\n  scale = 2\nspeed=max   # fast\nmute = yes\nfullscreen = off\n"
        "symmetry = 8\nshape = 7\nseed = 0x10\n");
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_EQ(cl.options.scale, 2);
    // As on the command line, max is stored as 0.
    EXPECT_EQ(cl.options.speed, 0.0);
    EXPECT_TRUE(cl.options.mute);
    EXPECT_FALSE(cl.options.fullscreen);
    EXPECT_EQ(cl.options.symmetry, 8);
    EXPECT_EQ(cl.options.seed, 16u);
    // The file's shape takes the same road as --shape and ends up as the bare argument.
    EXPECT_EQ(joined(cl.args), "belvo 7");
}

TEST(Settings, EachBadLineIsNamed) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"scale = 2\nscal = 2\n", "belvo.conf:2: unknown option 'scal'"},
        {"scale = 17", "belvo.conf:1: invalid value '17' for scale: out of range 1..16"},
        {"mute = maybe", "belvo.conf:1: invalid value 'maybe' for mute: expected true or false"},
        {"headless = true", "belvo.conf:1: --headless is for the command line only"},
        {"png = out.png", "belvo.conf:1: --png is for the command line only"},
        {"\n\nscale 2", "belvo.conf:3: expected option = value, not 'scale 2'"},
        {" = 2", "belvo.conf:1: no option name before '='"},
        {"speed", "belvo.conf:1: expected speed = X|max"},
        {"config = x.conf", "belvo.conf:1: --config is for the command line only"},
        // A NUL byte does not end the value, and is shown escaped.
        {std::string("scale = 2\0junk", 14), "belvo.conf:1: invalid value '2\\x00junk' for scale"},
        {std::string("mute = 1\0", 9), "belvo.conf:1: invalid value '1\\x00' for mute"},
        {std::string("sp\0eed = 2", 10), "belvo.conf:1: unknown option 'sp\\x00eed'"},
        // Bytes from the file reach the terminal escaped, and cut.
        {"speed = \x1b[31m\xff", "belvo.conf:1: invalid value '\\x1b[31m\\xff' for speed"},
        {"speed = " + std::string(100000, '9'),
         "belvo.conf:1: invalid value '" + std::string(60, '9') + "...' for speed"},
        // Only at the very start is a byte order mark skipped.
        {"scale = 2\n\xEF\xBB\xBFmute = 1", "belvo.conf:2: unknown option '\xEF\xBB\xBFmute'"},
    };
    for (const auto& c : cases) {
        const platform::CommandLine cl = with_settings(c.text);
        EXPECT_EQ(cl.action, Action::Error) << c.text;
        // Compares only as many characters as the row gives, so the message must start this way
        // but may go on, for example with the range.
        EXPECT_EQ(cl.error.substr(0, c.error.size()), c.error) << c.text;
        // The value of 100000 digits is covered as well, so a huge line in the file cannot flood
        // the terminal.
        EXPECT_LE(cl.error.size(), 140u);
    }
}

// Another spelling of a name, a flag's name alone, a byte order mark.
TEST(Settings, SpellingsBareFlagsAndAByteOrderMark) {
    // The byte order mark is a literal of its own because \xBF would otherwise take the "c" of
    // cycle-colors as one more hexadecimal digit.
    const platform::CommandLine cl = with_settings(
        "\xEF\xBB\xBF"
        "cycle-colors = 5\nfullscreen\n--mute  # the command line's way\nfps\n");
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_DOUBLE_EQ(cl.options.cycle_colours_s, 5);
    EXPECT_TRUE(cl.options.fullscreen);
    EXPECT_TRUE(cl.options.mute);
    // No error here although the run is a window run, where --fps on the command line is refused:
    // a setting may be idle.
    EXPECT_TRUE(cl.options.fps);
    EXPECT_DOUBLE_EQ(with_settings("cycle-colours = 2").options.cycle_colours_s, 2);
    // The command line knows both spellings too, with the value as the next word or after "=".
    EXPECT_DOUBLE_EQ(parse({"--cycle-colors", "7"}).options.cycle_colours_s, 7);
    EXPECT_DOUBLE_EQ(parse({"--cycle-colors=7"}).options.cycle_colours_s, 7);
}

// The default file's bad lines are left out, each named; the rest applies.
TEST(Settings, BadLinesOfTheDefaultFileAreSkipped) {
    const platform::CommandLine cl =
        with_settings("sped = 0.5\nscale = 2\nmute = maybe\nscale 3\nspeed = 4\n", {}, true);
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    EXPECT_EQ(cl.options.scale, 2);
    EXPECT_DOUBLE_EQ(cl.options.speed, 4);
    // A bad value leaves the option as it was, here at its default.
    EXPECT_FALSE(cl.options.mute);
    // The warnings keep the file's order and its own line numbers, with good lines counted: 1, 3
    // and 4.
    EXPECT_EQ(cl.warnings,
              (std::vector<std::string>{
                  "belvo.conf:1: unknown option 'sped'",
                  "belvo.conf:3: invalid value 'maybe' for mute: expected true or false",
                  "belvo.conf:4: expected option = value, not 'scale 3'"}));
    // The command line's own errors still stop the run.
    EXPECT_EQ(with_settings("sped = 1", {"--bogus"}, true).action, Action::Error);
}

// An option given on the command line replaces the file's value, whichever of the two is larger.
TEST(Settings, TheCommandLineWins) {
    EXPECT_EQ(with_settings("scale = 2", {"--scale", "3"}).options.scale, 3);
    EXPECT_EQ(with_settings("speed = 2", {"--speed", "max"}).options.speed, 0.0);
    // A shape given on the command line, either way, replaces the file's.
    EXPECT_EQ(joined(with_settings("shape = 7", {"12"}).args), "belvo 12");
    // One shape is left in the arguments, not two: the file's 7 is replaced and not put in front.
    EXPECT_EQ(joined(with_settings("shape = 7", {"--shape", "9"}).args), "belvo 9");
    // A setting that does nothing in this kind of run is no error there.
    EXPECT_EQ(with_settings("scale = 2", {"--headless"}).action, Action::Run);
}

// Read before any window opens; a headless run reads only what --config
// names, and --no-config reads nothing.
TEST(Settings, WhichFileARunReads) {
    // The runs inherit this process's environment, so the test sets variables here, and the order
    // of the steps matters: each run sees what was set or removed before it.
    harness::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "belvo").c_str(), 0755), 0);
    { std::ofstream(dir / "belvo/belvo.conf") << "scale = 99\n"; }
    { std::ofstream(dir / "good.conf") << "speed = max\nmute = true\n"; }
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Keys that start and then leave the program, so the headless runs end by themselves.
    const std::vector<std::string> quick = {"--keys", "@1s ENTER @2s X"};
    // Runs inside dir, so that names such as good.conf can be given relative to it.
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.end(), quick.begin(), quick.end());
        return harness::run_belvo(more, dir.path());
    };
    // The default file's bad line is said and skipped: the run goes on, here
    // to the display it cannot open.
    ::setenv("DISPLAY", ":199", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // What libdbus (under SDL) keeps to the end is not the program's leak.
    { std::ofstream(dir / "lsan.supp") << "leak:libdbus-1.so\n"; }
    const char* lsan = std::getenv("LSAN_OPTIONS");
    // Copied before setenv is called, because the pointer from getenv need not stay valid once the
    // variable changes.
    const std::string lsan_before = lsan ? lsan : "";
    ::setenv("LSAN_OPTIONS", ("suppressions=" + (dir / "lsan.supp")).c_str(), 1);
    const harness::RunResult window = harness::run_belvo({"--speed", "2"}, dir.path());
    EXPECT_EQ(window.status, 6) << window.err;
    // The line about the file must come first on standard error, ahead of the display's failure,
    // which shows that the settings are read before a window is tried.
    EXPECT_EQ(window.err.rfind("belvo: " + (dir / "belvo/belvo.conf") +
                                   ":1: invalid value '99' for scale: out of range 1..16 (line "
                                   "skipped)\n",
                               0),
              0u)
        << window.err;
    EXPECT_NE(window.err.find("cannot open display :199"), std::string::npos) << window.err;
    // A default file that cannot be read at all is said, and the run goes on.
    {
        harness::TempDir other;
        ASSERT_EQ(::mkdir((other / "belvo").c_str(), 0755), 0);
        // A folder with the file's name is there but cannot be read as a file, and unlike a
        // permission bit this holds for root as well.
        ASSERT_EQ(::mkdir((other / "belvo/belvo.conf").c_str(), 0755), 0);
        ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
        const harness::RunResult unreadable = harness::run_belvo({}, dir.path());
        // Status 6 is the display's failure again, so the run got past the unreadable file.
        EXPECT_EQ(unreadable.status, 6) << unreadable.err;
        EXPECT_EQ(unreadable.err.rfind("belvo: cannot read " + (other / "belvo/belvo.conf"), 0), 0u)
            << unreadable.err;
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    ::unsetenv("DISPLAY");
    // Here the old pointer is only tested for null. The variable goes back to its copied value, or
    // is removed if it was not set before.
    if (lsan)
        ::setenv("LSAN_OPTIONS", lsan_before.c_str(), 1);
    else
        ::unsetenv("LSAN_OPTIONS");
    EXPECT_EQ(
        harness::run_belvo({"--no-config", "--adapter", "4", "--headless"}, dir.path()).status, 6)
        << "--no-config: the bad file is not read";
    EXPECT_EQ(run({"--headless"}).status, 0) << "headless: the default file is not read";
    EXPECT_EQ(run({"--headless", "--config", "good.conf"}).status, 0);
    // The same file that was merely skipped line by line as the default is an error once --config
    // names it.
    const auto bad = run({"--headless", "--config", "belvo/belvo.conf"});
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("belvo/belvo.conf:1: invalid value '99'"), std::string::npos) << bad.err;
    // --no-config wins even when it comes after --config, so the bad file does no harm here.
    EXPECT_EQ(run({"--headless", "--config", "belvo/belvo.conf", "--no-config"}).status, 0);
    // A line that stops the run must not be reported as skipped.
    EXPECT_EQ(bad.err.find("line skipped"), std::string::npos) << bad.err;
    const auto missing = run({"--headless", "--config", "none.conf"});
    // A file asked for by name has to exist; the message gives the system's reason.
    EXPECT_EQ(missing.status, 64);
    EXPECT_EQ(missing.err.rfind("belvo: cannot read none.conf: No such file or directory\n", 0),
              0u);
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
