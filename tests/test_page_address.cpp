// The page's address as a command line, and the sentence for a parameter
// the command line refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/options.hpp"
#include "platform/present/page_address.hpp"

namespace {

using platform::present::page_run;
using platform::present::PageRun;
using Args = std::vector<std::string>;

TEST(PageAddress, AddressesGiveCommandLinesAndLinks) {
    const struct {
        const char* query;
        bool less_motion;
        Args args;
        const char* link;
    } cases[] = {
        {"", false, {"--seed=42"}, "seed=42"},
        {"?seed=3", false, {"--seed=3"}, "seed=3"},
        {"?shape=7&symmetry=4&speed=1.5&scaling=integer&picture-only",
         false,
         {"--seed=42", "--speed=1.5", "--symmetry=4", "--scaling=integer", "--picture-only", "--",
          "7"},
         "shape=7&symmetry=4&speed=1.5&scaling=integer&picture-only&seed=42"},
        {"?seed=5&speed=2&allow-flashing&mute",
         false,
         {"--seed=5", "--speed=2", "--allow-flashing", "--mute"},
         "seed=5&speed=2&allow-flashing&mute"},
        // Less motion: a quarter of the pace, at least 0.1, and no flashing.
        {"?seed=5&speed=2&allow-flashing",
         true,
         {"--seed=5", "--speed=0.5"},
         "seed=5&speed=2&allow-flashing"},
        {"?seed=5", true, {"--seed=5", "--speed=0.25"}, "seed=5"},
        {"?seed=5&speed=1.5", true, {"--seed=5", "--speed=0.375"}, "seed=5&speed=1.5"},
        {"?seed=5&speed=0.2", true, {"--seed=5", "--speed=0.1"}, "seed=5&speed=0.2"},
        {"?seed=5&speed=max", true, {"--seed=5", "--speed=max"}, "seed=5&speed=max"},
        {"?seed=5&speed=1e999", true, {"--seed=5", "--speed=1e999"}, "seed=5&speed=1e999"},
        {"?seed=5&speed=inf", true, {"--seed=5", "--speed=inf"}, "seed=5&speed=inf"},
        // The first of a name counts; the link keeps them all, and the
        // names that run nothing.
        {"?seed=1&seed=2&colour=red", false, {"--seed=1"}, "seed=1&seed=2&colour=red"},
        {"?&&seed=1&=5&", false, {"--seed=1"}, "seed=1&=5"},
        {"?seed", false, {"--seed="}, "seed"},
        // Escapes as a browser reads a form; broken ones stay as they are.
        {"?seed=%31%32", false, {"--seed=12"}, "seed=12"},
        {"?symmetry=a+b%20c", false, {"--seed=42", "--symmetry=a b c"}, "symmetry=a+b+c&seed=42"},
        {"?shape=%zz", false, {"--seed=42", "--", "%zz"}, "shape=%25zz&seed=42"},
        {"?shape=%4", false, {"--seed=42", "--", "%4"}, "shape=%254&seed=42"},
        {"?shape=%", false, {"--seed=42", "--", "%"}, "shape=%25&seed=42"},
        {"?scaling=%FF%fe", false, {"--seed=42", "--scaling=\xFF\xFE"}, "scaling=%FF%FE&seed=42"},
        {"?seed=1&mute=%00", false, {"--seed=1", "--mute"}, "seed=1&mute=%00"},
        {"?sp%65ed=3&seed=1", false, {"--seed=1", "--speed=3"}, "speed=3&seed=1"},
        {"seed=8", false, {"--seed=8"}, "seed=8"},
    };
    for (const auto& c : cases) {
        const PageRun run = page_run({c.query, "", c.less_motion, 42, ""});
        EXPECT_EQ(run.arguments, c.args) << c.query;
        EXPECT_EQ(run.link, c.link) << c.query;
    }
}

TEST(PageAddress, HugeValuesGoOnWhole) {
    const std::string seed(200000, '9');
    const PageRun run =
        page_run({"?seed=" + seed + "&shape=" + std::string(100000, '%'), "", true, 0, ""});
    ASSERT_EQ(run.arguments.size(), 4u);
    EXPECT_EQ(run.arguments[0], "--seed=" + seed);
    EXPECT_EQ(run.arguments[1], "--speed=0.25");
    EXPECT_EQ(run.arguments[3], std::string(100000, '%'));
    EXPECT_EQ(run.link.size(), 5 + seed.size() + 7 + 300000);
}

// What the page runs: the address's command line read by the command
// line's own rules, hostile addresses refused and none harmful.
TEST(PageAddress, CommandLinesRunOrAreRefused) {
    using Action = platform::CommandLine::Action;
    platform::Environment env;
    env.browser = true;
    const struct {
        std::string query;
        Action action;
    } cases[] = {
        {"?shape=7&seed=3&speed=2&symmetry=4&scaling=sharp&picture-only&mute", Action::Run},
        {"?speed=max&allow-flashing", Action::Run},
        {"?speed=9999", Action::Error},
        {"?speed=1e999", Action::Error},
        {"?symmetry=5", Action::Error},
        {"?scaling=%FF", Action::Error},
        {"?seed=-1", Action::Error},
        {"?seed=" + std::string(100000, '9'), Action::Error},
        {"?seed", Action::Error},
        // The shape is the program's own argument, never an option.
        {"?shape=99", Action::Run},
        {"?shape=--help", Action::Run},
        {"?speed=--help", Action::Error},
        {"?colour=red&%%%&==&seed=%zz", Action::Error},
    };
    for (const auto& c : cases) {
        std::vector<std::string> line{"belvo"};
        const PageRun run = page_run({c.query, "", false, 42, ""});
        line.insert(line.end(), run.arguments.begin(), run.arguments.end());
        EXPECT_EQ(platform::parse_command_line(line, env).action, c.action)
            << c.query.substr(0, 40);
    }
}

TEST(PageAddress, TheLinkWithoutARefusedParameter) {
    using platform::present::query_without;
    EXPECT_EQ(query_without("?speed=9999&seed=1&speed=2&mute", "speed"), "seed=1&mute");
    EXPECT_EQ(query_without("?speed=9999", "speed"), "");
    EXPECT_EQ(query_without("?symmetry=5&shape=a+b", "symmetry"), "shape=a+b");
}

TEST(PageAddress, TheSentenceForARefusedParameter) {
    using platform::present::refused_parameter;
    EXPECT_EQ(refused_parameter("speed", "9999", "a pace 0.1..1000 or max"),
              "The address gives speed=9999, but speed takes a pace 0.1 to 1000 or max.");
    EXPECT_EQ(refused_parameter("symmetry", "5", "0, 2, 4 or 8"),
              "The address gives symmetry=5, but symmetry takes 0, 2, 4 or 8.");
    // At most 24 characters of the value, never half of one.
    EXPECT_EQ(refused_parameter("seed", std::string(30, '9'), "N"),
              "The address gives seed=" + std::string(24, '9') + "\xE2\x80\xA6, but seed takes N.");
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "\xC3\xA9";
    EXPECT_EQ(refused_parameter("seed", wide, "N"),
              "The address gives seed=" + wide.substr(0, 48) + "\xE2\x80\xA6, but seed takes N.");
    EXPECT_EQ(refused_parameter("seed", "", ".."), "The address gives seed=, but seed takes ...");
}

}  // namespace

namespace session_links {

using platform::present::session_fragment;

// A session of these keys (each byte a second apart) and a pace change.
std::string session_text(const std::string& keys) {
    platform::Session s;
    s.header.seed = 48213;
    s.header.epoch = 1766660523;
    s.header.args = {"7"};
    s.header.speed = 2;
    std::uint64_t at = 0;
    for (const char c : keys) {
        platform::ScriptEvent e;
        e.at_us = at += 1000000;
        e.code = static_cast<std::uint8_t>(c);
        s.events.push_back(e);
    }
    platform::ScriptEvent pace;
    pace.kind = platform::ScriptEvent::Kind::Pace;
    pace.at_us = at + 1;
    pace.pace = 0.5;
    s.events.push_back(pace);
    s.end_us = at + 500000;
    return platform::format_session(s, {{at, "screenshot belvo-20261225-120000.png"}});
}

// The link's session plays as the file would: the same text, the same
// events, and only how the picture shows comes from the query.
TEST(PageAddress, TheLinksSessionPlaysWhole) {
    for (const std::string& keys :
         {std::string(), std::string("aB \r~+%&#=?\x1b"), std::string(20000, 'c')}) {
        const std::string text = session_text(keys);
        const std::string fragment = "#" + session_fragment(text);
        // Nothing that a URL's fragment would change or that the query's
        // reading would split on.
        EXPECT_EQ(fragment.find_first_of(" \n&=?%", 9), fragment.find('%', 9));
        EXPECT_EQ(fragment.find_first_of(" \n&?#", 1), std::string::npos);
        const PageRun run =
            page_run({"?seed=3&speed=4&shape=2&scaling=integer&mute", fragment, false, 42, ""});
        ASSERT_TRUE(run.session) << run.problem;
        EXPECT_EQ(run.problem, "");
        EXPECT_EQ(run.session_text, text);
        EXPECT_EQ(run.arguments, (Args{"--scaling=integer", "--mute"}));
        platform::Session read;
        int line = 0;
        ASSERT_EQ(platform::parse_session(text, read, line), "");
        EXPECT_EQ(run.session->header.seed, read.header.seed);
        EXPECT_EQ(run.session->header.args, read.header.args);
        ASSERT_EQ(run.session->events.size(), keys.size() + 1);
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(run.session->events[i].code, static_cast<std::uint8_t>(keys[i])) << i;
        EXPECT_EQ(run.session->end_us, read.end_us);
    }
}

// A fragment the page cannot play: one sentence, and the run is the
// address's own, as without a fragment.
TEST(PageAddress, BadFragmentsRunAsWithout) {
    const std::string good = session_fragment(session_text("ab"));
    const struct {
        std::string fragment;
        const char* problem;  // a part of the sentence; empty: none
    } cases[] = {
        {"", ""},
        {"#", ""},
        {"#session", ""},
        {"#seed=3", "carries no session"},
        {"#" + good.substr(0, good.size() - 1) + "%4", "broken %-escape at character"},
        {"#" + good + "%zz", "broken %-escape"},
        {"#session=hello", "unreadable: line 1"},
        {"#session=" + session_fragment("## belvo session 99~").substr(8), "unreadable: line 1"},
        {"#session=##+belvo+session+1~@2s+a~@1s+b~", "unreadable: line 3"},
        {"#session=%00%FF%C3", "unreadable"},
        {"#session=" + std::string(platform::present::kLongestFragment, 'a'), "too long"},
    };
    for (const auto& c : cases) {
        const PageRun run = page_run({"?seed=3", c.fragment, false, 42, ""});
        const std::string shown = c.fragment.substr(0, 60);
        EXPECT_FALSE(run.session) << shown;
        EXPECT_EQ(run.session_text, "") << shown;
        EXPECT_EQ(run.arguments, Args{"--seed=3"}) << shown;
        if (*c.problem == '\0') {
            EXPECT_EQ(run.problem, "") << shown;
        } else {
            EXPECT_NE(run.problem.find(c.problem), std::string::npos)
                << shown << ": " << run.problem;
            EXPECT_EQ(run.problem.find('\n'), std::string::npos) << run.problem;
        }
    }
}

// A dropped file plays in place of the link's session; one the page
// cannot play is said in one line and the address runs as without it.
TEST(PageAddress, ADroppedFilePlaysInPlaceOfTheLinks) {
    const std::string file = session_text("xy"), linked = session_text("ab");
    const std::string fragment = "#" + session_fragment(linked);
    const PageRun run = page_run({"?seed=3", fragment, false, 42, file});
    ASSERT_TRUE(run.session) << run.problem;
    EXPECT_EQ(run.session_text, file);
    EXPECT_EQ(run.session->events.front().code, 'x');
    const std::string huge(platform::kLargestSession + 1, '#');
    for (const std::string& bad : {std::string("GIF89a"), huge}) {
        const PageRun refused = page_run({"?seed=3", fragment, false, 42, bad});
        EXPECT_FALSE(refused.session);
        EXPECT_EQ(refused.arguments, Args{"--seed=3"});
        EXPECT_EQ(refused.problem.rfind("The dropped file", 0), 0u) << refused.problem;
    }
}

}  // namespace session_links
