// The command line and the process entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/options.hpp"
#include "tests/support/harness.hpp"

namespace {

using Action = platform::CommandLine::Action;

platform::CommandLine parse(std::vector<std::string> args, const char* env_trace = nullptr) {
    args.insert(args.begin(), "belvo");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return platform::parse_command_line(static_cast<int>(args.size()), argv.data(), env_trace);
}

TEST(CommandLine, Rejects) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--headless", "--keys"},  // value missing
        {"--speed", "0.05"},
        {"--speed", "1001"},
        {"--speed", "fast"},
        {"--speed", "nan"},
        {"--speed=inf"},
        {"--speed", ""},
        {"--scale", "0"},
        {"--scale", "17"},
        {"--scale", "2.5"},
        {"--adapter", "256"},
        {"--adapter", "-1"},
        {"--adapter", "0x"},
        {"--seed", "-1"},
        {"--seed", "4294967296"},
        {"--seed", "12abc"},
        {"--epoch", "-5"},
        {"--epoch", "2147483648"},
        {"--timeout", "0"},
        {"--png", ""},
        {"--mute=yes"},
        {"--hel"},  // no abbreviations
        {"-h"},     // not an option, but fine as a shape: see Accepts
    };
    for (const auto& args : cases) {
        const platform::CommandLine cl = parse(args);
        if (args == std::vector<std::string>{"-h"}) {
            EXPECT_EQ(cl.action, Action::Run);
            continue;
        }
        EXPECT_EQ(cl.action, Action::Error) << args[0] << ' ' << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(cl.error.find('\n'), std::string::npos);
        EXPECT_NE(cl.error.find("--"), std::string::npos) << "names the option: " << cl.error;
    }
    EXPECT_EQ(parse({"--trace", ""}).error, "invalid value '' for --trace: expected a file name");
}

TEST(CommandLine, Accepts) {
    const platform::CommandLine cl =
        parse({"--headless", "--keys",  "@1s ENTER X", "--seed=0xFFFF", "--epoch",   "662688000",
               "--png",      "out.png", "--timeout",   "2.5",           "--adapter", "0x1A",
               "--speed",    "max",     "--scale=16",  "--fullscreen",  "--mute",    "7",
               "--",         "--speed", "-3"});
    ASSERT_EQ(cl.action, Action::Run) << cl.error;
    const platform::Options& o = cl.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.keys, "@1s ENTER X");
    ASSERT_TRUE(o.seed.has_value());
    EXPECT_EQ(*o.seed, 0xFFFFu);
    ASSERT_TRUE(o.epoch.has_value());
    EXPECT_EQ(*o.epoch, 662688000);
    EXPECT_EQ(o.png, "out.png");
    EXPECT_DOUBLE_EQ(o.timeout_s, 2.5);
    EXPECT_EQ(o.adapter, 0x1A);
    EXPECT_EQ(o.speed, 0.0);
    EXPECT_EQ(o.scale, 16);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.mute);
    // Everything that is not an option reaches the program untouched, in order.
    EXPECT_EQ(cl.args, (std::vector<std::string>{"belvo", "7", "--speed", "-3"}));

    const platform::CommandLine plain = parse({"-3", "--speed", "0.1"});
    ASSERT_EQ(plain.action, Action::Run);
    EXPECT_EQ(plain.args, (std::vector<std::string>{"belvo", "-3"}));
    EXPECT_DOUBLE_EQ(plain.options.speed, 0.1);
    EXPECT_FALSE(plain.options.seed.has_value());
    EXPECT_EQ(parse({"--speed", "1000"}).options.speed, 1000.0);
    EXPECT_EQ(parse({"--keys", "--mute"}).options.keys, "--mute") << "a value is taken whole";
}

TEST(CommandLine, TraceOptionWinsOverTheEnvironment) {
    EXPECT_EQ(parse({}, "env.trace").options.trace, "env.trace");
    EXPECT_EQ(parse({"--trace", "opt.trace"}, "env.trace").options.trace, "opt.trace");
    EXPECT_EQ(parse({}, "").options.trace, "");
}

TEST(CommandLine, HelpAndVersionStopTheParse) {
    EXPECT_EQ(parse({"--help", "--bogus"}).action, Action::Help);
    EXPECT_EQ(parse({"7", "--version"}).action, Action::Version);
    EXPECT_EQ(parse({"--bogus", "--help"}).action, Action::Error);
}

TEST(ProcessEntry, UsageHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected in standard output
        const char* err;  // expected in standard error
    } cases[] = {
        {{"--help"}, 0, "--speed X|max", ""},
        {{"--version"}, 0, "belvo " BELVO_VERSION "\n", ""},
        {{"--bogus"}, 64, "", "unknown option --bogus"},
        {{"--seed"}, 64, "", "usage: belvo"},
        {{"--headless", "--trace", "/nonexistent-dir/t.trace"}, 64, "", "trace"},
    };
    for (const auto& c : cases) {
        const harness::RunResult r = harness::run_belvo(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << '\n' << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
        }
    }
    const std::string help = harness::run_belvo({"--help"}).out;
    for (const char* word :
         {"--headless", "--keys", "--seed", "--epoch", "--png", "--trace", "--timeout", "--adapter",
          "--scale", "--fullscreen", "--mute", "--version", "BELVO.PIC", "Q,X,ESC"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(ProcessEntry, NoVgaNamesTheCause) {
    const harness::RunResult r = harness::run_belvo({"--headless", "--adapter", "4"});
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.out.find("Sorry, this doesn't look like a VGA system to me!\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("display code 4"), std::string::npos) << r.err;
}

}  // namespace

namespace {

TEST(ProcessEntry, SeededRunsRepeat) {
    const std::string dir = harness::temp_dir();
    auto run = [&](const char* seed, const char* png) {
        const harness::RunResult r =
            harness::run_belvo({"--headless", "--seed", seed, "--epoch", "662688000", "--keys",
                                "@1s ENTER @4s X", "--png", png},
                               dir);
        EXPECT_EQ(r.status, 0) << r.err;
        return harness::read_file(dir + "/" + png);
    };
    const std::string a = run("7", "a.png");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(run("7", "b.png"), a);
    EXPECT_NE(run("8", "c.png"), a);
}

}  // namespace
