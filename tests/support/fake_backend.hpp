// A backend that does nothing but answer with a display code: for tests of
// the services that only ask the backend a question.
#pragma once

#include <cstdint>
#include <string>

#include "platform/backend.hpp"

namespace harness {

class FakeBackend : public platform::Backend {
  public:
    explicit FakeBackend(int code = 8) : code_(code) {}
    int display_code() override { return code_; }
    bool begin_graphics(std::string&) override { return true; }
    void end_graphics() override {}
    std::uint64_t now_us() override { return 0; }
    void service() override {}
    void wait_until(std::uint64_t, bool) override {}
    void idle() override {}
    void speaker(unsigned) override {}
    void shutdown(int) override {}

  private:
    int code_;
};

}  // namespace harness
