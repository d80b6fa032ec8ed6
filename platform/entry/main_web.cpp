// The browser entry: the page's address is the command line; when the
// program ends, the page shows the status and the output.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "control/belvo.hpp"
#include "platform/backends/web/web.hpp"
#include "platform/core/options.hpp"
#include "platform/core/session.hpp"
#include "platform/entry/program_setup.hpp"
#include "platform/entry/run.hpp"
#include "platform/present/host_features.hpp"
#include "platform/present/page_address.hpp"

// clang-format off
EM_JS(void, web_finished, (int status), {
    if (Module.belvoHost) Module.belvoHost.finished(status);
});

// A URL parameter the program does not take: the page's sentence for it,
// and the query of the link that runs without it.
EM_JS(void, web_bad_parameter, (const char* sentence, const char* without), {
    if (Module.belvoHost && Module.belvoHost.badParameter)
        Module.belvoHost.badParameter(UTF8ToString(sentence), UTF8ToString(without));
});

// The link's fragment names a session the page cannot play: the one line
// that says why (the run goes on as without it).
EM_JS(void, web_page_problem, (const char* sentence), {
    if (Module.belvoHost && Module.belvoHost.pageProblem)
        Module.belvoHost.pageProblem(UTF8ToString(sentence));
});

// The page's address: part 0 its query (location.search), 1 its fragment,
// 2 the text of a session file dropped on the page,
// as UTF-8 into out (size bytes with the NUL); returns the bytes it takes.
EM_JS(int, web_page_text, (int part, char* out, int size), {
    const a = Module.belvoHost && Module.belvoHost.address ? Module.belvoHost.address() : {};
    const text = String((part === 0 ? a.query : part === 1 ? a.fragment : a.dropped) || "");
    if (size > 0) stringToUTF8(text, out, size);
    return lengthBytesUTF8(text);
});

// The viewer asks for less motion (1), and the seed the page chose for an
// address without one.
EM_JS(int, web_less_motion, (), {
    const a = Module.belvoHost && Module.belvoHost.address ? Module.belvoHost.address() : {};
    return a.lessMotion ? 1 : 0;
});
EM_JS(double, web_page_seed, (), {
    const a = Module.belvoHost && Module.belvoHost.address ? Module.belvoHost.address() : {};
    return a.seed || 0;
});

// The command line the address made, and the query of the link to this picture.
EM_JS(void, web_command_line, (const char* link, const char* const* args, int count), {
    if (!Module.belvoHost || !Module.belvoHost.commandLine) return;
    const list = [];
    for (let i = 0; i < count; ++i) list.push(UTF8ToString(HEAP32[(args >> 2) + i]));
    Module.belvoHost.commandLine(UTF8ToString(link), list);
});
// clang-format on

namespace {

// The session the page plays from its link or a dropped file.
std::string g_played_session;

}  // namespace

// What the page asks of the session (platform/core/session.hpp).
extern "C" {

// The session so far as its file's text (the one played, when the run
// plays the link's; once the run has ended, the session as it ended), and
// the name the page offers it under, taken now. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* belvo_session_text() {
    static std::string text;
    std::string now = platform::session::text_so_far();
    if (!now.empty())
        text = std::move(now);
    else if (text.empty())
        text = g_played_session;
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* belvo_session_name() {
    static std::string name;
    name = platform::present::session_name(std::time(nullptr));
    return name.c_str();
}
// The link's fragment (no '#') that plays the session so far.
EMSCRIPTEN_KEEPALIVE const char* belvo_session_fragment() {
    static std::string fragment;
    const std::string text = belvo_session_text();
    fragment = text.empty() ? std::string() : platform::present::session_fragment(text);
    return fragment.c_str();
}

}  // extern "C"

namespace {

platform::Rect main_window() {
    return platform::Rect::corners(belvo::mwleft, belvo::mwtop, belvo::mwright, belvo::mwbottom);
}

std::string page_text(int part) {
    std::string text(static_cast<std::size_t>(web_page_text(part, nullptr, 0)) + 1, '\0');
    web_page_text(part, text.data(), static_cast<int>(text.size()));
    text.pop_back();
    return text;
}

// The command line of the page's address (platform/present/page_address.hpp),
// told to the page with the link to this picture.
std::vector<std::string> page_command_line(const std::string& program,
                                           std::shared_ptr<const platform::Session>& played) {
    const std::string query = page_text(0), fragment = page_text(1), dropped = page_text(2);
    const double seed = web_page_seed();
    platform::present::PageRun run = platform::present::page_run(
        {query, fragment, web_less_motion() != 0,
         seed >= 0 && seed <= 4294967295.0 ? static_cast<std::uint32_t>(seed) : 0, dropped});
    if (!run.problem.empty()) web_page_problem(run.problem.c_str());
    played = run.session;
    g_played_session = std::move(run.session_text);
    std::vector<const char*> args;
    for (const std::string& a : run.arguments) args.push_back(a.c_str());
    web_command_line(run.link.c_str(), args.data(), static_cast<int>(args.size()));
    std::vector<std::string> line{program};
    line.insert(line.end(), run.arguments.begin(), run.arguments.end());
    return line;
}

// Each --name=value the address made, read on its own by the command
// line's own rules: the first one refused goes to the page in a sentence
// that says what the parameter takes. False then.
bool parameters_ok(const std::vector<std::string>& command_line) {
    platform::Environment env;
    env.browser = true;
    env.shapes = belvo::shapecount;
    for (std::size_t i = 1; i < command_line.size() && command_line[i] != "--"; ++i) {
        const std::string& arg = command_line[i];
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
        if (platform::parse_command_line({command_line[0], arg}, env).action !=
            platform::CommandLine::Action::Error)
            continue;
        const std::string name = arg.substr(2, eq - 2);
        std::string takes;
        for (const platform::OptionRow& row : platform::option_table()) {
            if (name != row.name || !row.value) continue;
            // An empty value is never a valid one: the row says what it expected.
            platform::CommandLine scratch;
            scratch.shapes = env.shapes;
            row.apply("", scratch, takes);
        }
        if (takes.rfind("expected ", 0) == 0) takes.erase(0, 9);
        const std::string sentence =
            platform::present::refused_parameter(name, arg.substr(eq + 1), takes);
        const std::string without = platform::present::query_without(page_text(0), name);
        web_bad_parameter(sentence.c_str(), without.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The runtime starts with umask 0777, which would leave saved files
    // unreadable even to the page.
    ::umask(022);
    std::shared_ptr<const platform::Session> played;
    const std::vector<std::string> command_line =
        page_command_line(platform::command_line(argc, argv)[0], played);
    if (!parameters_ok(command_line)) {
        web_finished(platform::kExitUsage);
        return platform::kExitUsage;
    }
    platform::RunSetup setup = platform::program_setup();
    setup.make_backend = [](platform::Options& options) {
        return platform::make_web_backend(platform::display_options(options), main_window);
    };
    setup.browser = true;
    setup.replay = played;
    const int status = platform::run(command_line, setup);
    std::fflush(stdout);
    std::fflush(stderr);
    web_finished(status);
    return status;
}
