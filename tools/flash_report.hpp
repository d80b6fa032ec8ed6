// The flashes of an animated GIF (a recording of Belvo's, or any other):
// frames decoded one by one as they play, through the flash analyser
// (platform/present/flash.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flash_report {

// The most flashes, and transitions (a flash is two), in any second ending
// in this one.
struct Second {
    int luminance = 0, red = 0;
    int transitions = 0;
};

struct Report {
    bool ok = false;
    std::string error;  // when not ok
    int width = 0, height = 0;
    long long frames = 0;
    long long length_cs = 0;
    long long area_limit = 0;  // more pixels than this make a transition
    std::vector<Second> seconds;
    int worst = 0;               // the most flashes in any second
    bool worst_red = false;      // ... counted as red flashes
    long long worst_end_cs = 0;  // the second ending here (its last frame)
};

Report analyse(const std::string& path);

// What --flash-report prints.
std::string describe(const std::string& path, const Report& r);

}  // namespace flash_report
