// The real-time backends' clock: microseconds since it was made, on the
// steady clock (never set back with the wall clock).
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class SteadyClock {
  public:
    std::uint64_t us() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace platform
