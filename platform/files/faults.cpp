#include "platform/files/faults.hpp"

#include <cstdlib>
#include <string>
#include <vector>
#include <version>

namespace platform {
namespace {

// The rules, read from BELVO_FAULTS at the first fault() after a reset.
// They sit below the machine: the file writer asks them, and belvo-pic has
// the writer without the machine.
struct Faults {
    struct Rule {
        std::string name;
        long nth = 0;  // 0: every call
        long calls = 0;
    };
    bool loaded = false;
    std::vector<Rule> rules;
};

#if __cpp_lib_constexpr_string >= 201907L && __cpp_lib_constexpr_vector >= 201907L
constinit
#endif
    Faults g_faults;

Faults& faults() {
    Faults& f = g_faults;
    if (!f.loaded) {
        f.loaded = true;
        const char* env = std::getenv("BELVO_FAULTS");
        std::string s = env ? env : "";
        std::size_t pos = 0;
        while (pos <= s.size() && !s.empty()) {
            std::size_t end = s.find(',', pos);
            if (end == std::string::npos) end = s.size();
            std::string item = s.substr(pos, end - pos);
            if (!item.empty()) {
                long nth = 0;
                const std::size_t colon = item.find(':');
                if (colon != std::string::npos) {
                    nth = std::strtol(item.c_str() + colon + 1, nullptr, 10);
                    item.resize(colon);
                }
                // A name listed again replaces its rule.
                Faults::Rule* rule = nullptr;
                for (Faults::Rule& r : f.rules)
                    if (r.name == item) rule = &r;
                if (!rule) rule = &f.rules.emplace_back();
                *rule = {item, nth};
            }
            pos = end + 1;
        }
    }
    return f;
}

}  // namespace

bool fault(const char* name) {
    Faults& f = faults();
    if (f.rules.empty()) return false;
    for (Faults::Rule& r : f.rules) {
        if (r.name != name) continue;
        const long n = ++r.calls;
        return r.nth == 0 || r.nth == n;
    }
    return false;
}

void reset_faults() {
    g_faults = {};
}

}  // namespace platform
