// Each straight-edged shape, locked, drawn by the real program for a few
// virtual minutes through every symmetry in both write modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.hpp"

namespace {

const int kShapes[] = {1,  2,  3,  4,  5,  6,  7,  8,  21, 22, 23, 24, 25, 26, 27,
                       28, 29, 31, 32, 33, 34, 35, 36, 40, 41, 42, 43, 44, 45};

// Copy and XOR at symmetry 8, 4, 2 and 0, half a minute each.
const char* const kKeys = "ENTER 8 @30s W @60s 4 @90s W @120s 2 @150s W @180s 0 @210s W @240s X";

TEST(StraightShapesRun, EverySymmetryAndWriteModeWithoutAFault) {
    const std::size_t n = std::size(kShapes);
    std::vector<harness::RunResult> results(n);
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < n;) {
            const std::string shape = std::to_string(kShapes[i]);
            results[i] = harness::run_belvo({"--headless", "--seed", shape, "--speed", "max",
                                             "--timeout", "400", "--keys", kKeys, shape});
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();

    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(results[i].status, 0) << "shape " << kShapes[i] << ": " << results[i].err;
        EXPECT_EQ(results[i].err.find("runtime error"), std::string::npos)
            << "shape " << kShapes[i] << ": " << results[i].err;
    }
}

}  // namespace
