// The cost of charging the drawing budget: it sits on every primitive's
// path, so it must stay at a few nanoseconds.
#include <benchmark/benchmark.h>

#include "platform/backends/headless/headless.hpp"
#include "platform/core/core.hpp"
#include "platform/core/pacing.hpp"

namespace {

using platform::pacing::Work;

void BM_ChargeNoPacing(benchmark::State& state) {
    platform::pacing::set_speed(0);
    for (auto _ : state) {
        platform::pacing::charge(Work::Call);
        platform::pacing::charge(Work::PlotPixel, 1);
    }
    platform::pacing::set_speed(1);
}
BENCHMARK(BM_ChargeNoPacing);

// Paced against a virtual clock: the settlements every millisecond of
// drawing time are included.
void BM_ChargePacedHeadless(benchmark::State& state) {
    platform::Options o;
    o.headless = true;
    o.timeout_s = 1e12;
    platform::set_options(o);
    {
        std::string error;
        platform::set_backend(platform::make_headless_backend(platform::display_options(o), error));
    }
    platform::pacing::set_speed(1);
    for (auto _ : state) {
        platform::pacing::charge(Work::Call);
        platform::pacing::charge(Work::PlotPixel, 1);
    }
    platform::set_backend(nullptr);
}
BENCHMARK(BM_ChargePacedHeadless);

}  // namespace
