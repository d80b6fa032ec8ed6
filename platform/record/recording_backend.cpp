/*
 * Wraps a backend so that its screen is fed to a GIF recorder while the run goes on. look() hands
 * the current screen and clock to the recorder, and finish() closes a recording still open.
 * add_recording installs the wrapper around a recorder already started; add_recording_switch
 * installs an idle one, to be driven through start(), stop() and toggle(). Both ways in share the
 * same wrapper, and the recorder's recording() state decides whether a call does anything.
 */
#include "platform/record/recording_backend.hpp"

#include <cstdio>

#include "platform/backends/watching.hpp"
#include "platform/files/user_dirs.hpp"

namespace platform {
namespace {

class RecordingBackend final : public WatchingBackend, public RecordingSwitch {
  public:
    RecordingBackend(std::unique_ptr<Backend> inner, std::unique_ptr<GifRecorder> recorder,
                     RecordingReport report, const GifRecorder::Options& options = {})
        : WatchingBackend(std::move(inner)),
          recorder_(std::move(recorder)),
          report_(std::move(report)),
          options_(options) {
        // A null recorder stands for an idle one, so the other methods can use recorder_
        // unchecked.
        if (!recorder_) recorder_ = std::make_unique<GifRecorder>();
    }

    bool recording() const override { return recorder_->recording(); }

    bool start(const std::string& path, std::string& error, bool new_name) override {
        // A recording in progress goes on into its own file; the new path is ignored.
        if (recorder_->recording()) return true;
        if (!recorder_->start(path, options_, {}, new_name)) {
            error = recorder_->take_error();
            return false;
        }
        return true;
    }

    std::string path() const override { return recorder_->path(); }

    bool stop(std::string& error) override {
        if (!recorder_->recording()) return true;
        const bool ok = recorder_->finish(host().vga(), inner().now_us());
        if (!ok) error = recorder_->take_error();
        return ok;
    }

    Toggled toggle() override {
        Toggled t;
        std::string error;
        if (recording()) {
            t.ok = stop(error);
            t.name = base_name(path());
        } else {
            // A name of its own: another window recording in the same second
            // keeps its file.
            t.started = true;
            // An empty name means failure, and start() is then not tried.
            const std::string asked = new_file_name("VIDEOS", "gif", "recording", error);
            t.ok = !asked.empty() && start(asked, error, true);
            // Read back from the recorder, since new_name may have led to another name than the
            // one asked for.
            if (t.ok) t.name = base_name(path());
        }
        t.error = error;
        if (!error.empty()) report_on_stderr(error);
        return t;
    }

  private:
    static std::string base_name(const std::string& path) {
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is
        // returned.
        return path.substr(path.rfind('/') + 1);
    }

    void finish() override {
        if (!recorder_->recording()) return;
        recorder_->finish(host().vga(), inner().now_us());
        tell();
    }

    void look() override {
        if (!recorder_->recording()) return;
        recorder_->follow(host().vga(), inner().now_us());
        if (recorder_->error_pending()) [[unlikely]]
            tell();
    }

    void tell() {
        const std::string reason = recorder_->take_error();
        if (!reason.empty() && report_) report_(reason);
    }

    std::unique_ptr<GifRecorder> recorder_;
    RecordingReport report_;
    GifRecorder::Options options_;
};

}  // namespace

RecordingSwitch* add_recording_switch(std::unique_ptr<Backend>& backend,
                                      const GifRecorder::Options& options,
                                      const RecordingReport& report) {
    if (!backend) return nullptr;
    auto wrapped = std::make_unique<RecordingBackend>(std::move(backend), nullptr, report, options);
    // Taken before the move, which leaves wrapped null; the caller gets a pointer it does not own.
    RecordingSwitch* control = wrapped.get();
    backend = std::move(wrapped);
    return control;
}

void report_on_stderr(const std::string& reason) {
    // Pushes out earlier standard output first, so the message follows it when both go to one
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "belvo: %s\n", reason.c_str());
    std::fflush(stderr);
}

bool add_recording(std::unique_ptr<Backend>& backend, const std::string& path,
                   const GifRecorder::Options& options, std::string& error,
                   const RecordingReport& report, const FileWriter::GiveUp& give_up) {
    if (!backend) {
        error = "cannot record to " + path + ": no backend to record";
        return false;
    }
    auto recorder = std::make_unique<GifRecorder>();
    // Started before the wrapping, so on failure backend has not been moved from.
    if (!recorder->start(path, options, give_up)) {
        error = recorder->take_error();
        return false;
    }
    backend = std::make_unique<RecordingBackend>(std::move(backend), std::move(recorder), report);
    return true;
}

}  // namespace platform
