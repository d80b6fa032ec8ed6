#include "platform/core/faults.hpp"

#include <cstdlib>
#include <map>
#include <string>

namespace platform {
namespace {

struct Rule {
    long nth = 0;  // 0: every call
};

struct Faults {
    bool loaded = false;
    std::map<std::string, Rule> rules;
    std::map<std::string, long> calls;
};

Faults& faults() {
    static Faults f;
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
                Rule r;
                const std::size_t colon = item.find(':');
                if (colon != std::string::npos) {
                    r.nth = std::strtol(item.c_str() + colon + 1, nullptr, 10);
                    item.resize(colon);
                }
                f.rules[item] = r;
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
    const auto it = f.rules.find(name);
    if (it == f.rules.end()) return false;
    const long n = ++f.calls[name];
    return it->second.nth == 0 || it->second.nth == n;
}

void reset_faults() {
    Faults& f = faults();
    f = Faults{};
}

}  // namespace platform
