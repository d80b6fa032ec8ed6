/*
 * Answers whether a named call is to fail in this run, from a comma-separated list of rules in the
 * environment variable BELVO_FAULTS. The list is read at the first question and kept in the
 * machine, with a count of calls beside each rule, so asking about a listed name also moves its
 * count on.
 */
#include "platform/core/faults.hpp"

#include <cstdlib>
#include <string>

#include "platform/core/machine.hpp"

namespace platform {
namespace {

Machine::Faults& faults() {
    Machine::Faults& f = g_machine.faults;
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
                Machine::Faults::Rule* rule = nullptr;
                for (Machine::Faults::Rule& r : f.rules)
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
    Machine::Faults& f = faults();
    if (f.rules.empty()) return false;
    for (Machine::Faults::Rule& r : f.rules) {
        if (r.name != name) continue;
        // Counted before the comparison, so calls number from 1: a rule "x:3" is true for the
        // third call alone, a plain "x" for each one.
        const long n = ++r.calls;
        return r.nth == 0 || r.nth == n;
    }
    return false;
}

}  // namespace platform
