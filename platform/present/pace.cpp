/*
 * Finds the next power of two above or below a pace by stepping from one end of the ladder.
 */
#include "platform/present/pace.hpp"

namespace platform::present {

double next_pace(double pace, bool faster) {
    constexpr double kSlowest = 0.125, kFastest = 1024;
    if (pace <= 0) return faster ? 0 : kFastest;
    if (faster) {
        if (pace >= kFastest) return 0;
        double step = kSlowest;
        while (step <= pace) step *= 2;  // exact: powers of two
        return step;
    }
    // A pace already under 0.125 stays put, so the slower key never raises it.
    if (pace <= kSlowest) return pace < kSlowest ? pace : kSlowest;
    double step = kFastest;
    while (step >= pace) step /= 2;
    return step;
}

}  // namespace platform::present
