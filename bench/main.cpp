// belvo-bench: Google Benchmark's console output, then the registered
// figures as multiples of their baselines (bench/relative.hpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/relative.hpp"

namespace bench {
namespace {

// Gathers benchmark times as the library reports them and, once the last run is done, prints the
// registered pairs as ratios. relative() fills the list held here, which as a function-local
// static is built on first use, so static initialisers in other source files may register in
// whatever order they run. ReportRuns() stores seconds by benchmark name, and Finalize() looks up
// both names of a pair in that map.
std::vector<std::pair<std::string, std::string>>& relations() {
    static std::vector<std::pair<std::string, std::string>> r;
    return r;
}

class Reporter : public benchmark::ConsoleReporter {
  public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Mean, deviation and the other aggregates are dropped; single repetitions and the
            // median go on.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // Seconds an iteration; a median wins over single repetitions.
            const double s =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // run_name carries no aggregate suffix, so the repetitions and their median share one
            // entry.
            Time& t = times_[run.run_name.str()];
            if (median || !t.median) t = {s, median};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& [name, baseline] : relations()) {
            const auto a = times_.find(name), b = times_.find(baseline);
            // A pair is left out when a filter or an error kept either side from getting a time.
            if (a == times_.end() || b == times_.end()) continue;
            if (!header) {
                std::printf("\n%-34s %12s   %-26s %12s %9s\n", "Benchmark", "time", "against",
                            "its time", "multiple");
                header = true;
            }
            // 3 us against 1.5 us prints as 2x: above 1 is slower than the baseline.
            std::printf("%-34s %12s   %-26s %12s %8.3gx\n", name.c_str(),
                        format(a->second.s).c_str(), baseline.c_str(), format(b->second.s).c_str(),
                        a->second.s / b->second.s);
        }
    }

  private:
    struct Time {
        double s = 0;
        bool median = false;
    };
    // Takes seconds: 0.0025 gives "2500 us", 2.5e-6 gives "2.50 us" and 4e-8 gives "40.0 ns".
    static std::string format(double s) {
        char buf[32];
        if (s >= 1e-3)
            std::snprintf(buf, sizeof buf, "%.0f us", s * 1e6);
        else if (s >= 1e-6)
            std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
        else
            std::snprintf(buf, sizeof buf, "%.1f ns", s * 1e9);
        return buf;
    }
    std::map<std::string, Time> times_;
};

}  // namespace

bool relative(const char* name, const char* baseline) {
    relations().emplace_back(name, baseline);
    return true;
}

}  // namespace bench

int main(int argc, char** argv) {
    // Removes the flags it knows from argv; whatever is left over ends the run with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
