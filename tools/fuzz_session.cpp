// libFuzzer entry for the session file reader (clang only):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DBELVO_FUZZ=ON
//   cmake --build build-fuzz --target belvo-fuzz-session
//   build-fuzz/belvo-fuzz-session -max_total_time=60
// What is read must be refused with a line inside the text and a reason,
// or read to a session whose own file reads back to the same events.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/present/session_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::Session s;
    int line = 0;
    const std::string why = platform::parse_session(text, s, line);
    if (!why.empty()) {
        if (line < 1 || why.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    std::uint64_t at = 0;
    for (const platform::ScriptEvent& e : s.events) {
        if (e.at_us < at) std::abort();
        at = e.at_us;
        if (e.kind == platform::ScriptEvent::Kind::Jump && e.to_us <= e.at_us) std::abort();
    }
    platform::Session back;
    if (!platform::parse_session(platform::format_session(s, {}), back, line).empty()) std::abort();
    if (back.events.size() != s.events.size() || back.end_us != s.end_us) std::abort();
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const platform::ScriptEvent &a = s.events[i], &b = back.events[i];
        if (a.kind != b.kind || a.at_us != b.at_us || a.code != b.code || a.to_us != b.to_us ||
            a.pace != b.pace)
            std::abort();
    }
    return 0;
}
