// A backend around another: every call passes through to it, and after each
// service, wait and idle the wrapper looks at the screen (a recording, a
// test's observer), and once more before the shutdown.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.hpp"

namespace platform {

class WatchingBackend : public Backend {
  public:
    explicit WatchingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

    bool virtual_clock() const override { return inner_->virtual_clock(); }
    int display_code() override { return inner_->display_code(); }
    std::string no_display_reason() override { return inner_->no_display_reason(); }
    bool begin_graphics(std::string& error) override { return inner_->begin_graphics(error); }
    void end_graphics() override { inner_->end_graphics(); }
    std::uint64_t now_us() override { return inner_->now_us(); }
    void service() override {
        inner_->service();
        look();
    }
    void wait_until(std::uint64_t deadline_us, bool wake_on_key) override {
        inner_->wait_until(deadline_us, wake_on_key);
        look();
    }
    void idle() override {
        inner_->idle();
        look();
    }
    void speaker(unsigned hz) override { inner_->speaker(hz); }
    void shutdown(int status) override {
        finish();
        inner_->shutdown(status);
    }
    void abandon() override {
        finish();
        inner_->abandon();
    }
    void shell(bool running) override { inner_->shell(running); }
    void file_saved(const std::string& path) override { inner_->file_saved(path); }

  protected:
    // The screen as it stands (host().vga()) at inner().now_us().
    virtual void look() = 0;
    // The run ends: the screen's last look.
    virtual void finish() {}

    Backend& inner() const { return *inner_; }
    void attached() override { inner_->attach(host()); }

  private:
    std::unique_ptr<Backend> inner_;
};

}  // namespace platform
