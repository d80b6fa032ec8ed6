// Recording a run: a backend that wraps the run's own and records the
// screen into an animated GIF as the run goes. It looks at the screen each
// time the platform has serviced the backend or waited on it, on the
// wrapped backend's clock, and finishes the file at shutdown with the
// screen as it then stands. Everything else is passed through: the
// program, the pacing and the trace see no difference.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/files/file_writer.hpp"
#include "platform/record/gif_recorder.hpp"

namespace platform {

// Told once, with a one-line reason, when the recording fails during the
// run or at its end; the run goes on (or ends) as it would have.
using RecordingReport = std::function<void(const std::string& reason)>;

// Prints "belvo: REASON" on standard error.
void report_on_stderr(const std::string& reason);

// Wraps backend in one that records into path. False, with the reason in
// error and backend left as it was, when the recording cannot begin.
// give_up as for FileWriter::open (a pipe without a reader).
bool add_recording(std::unique_ptr<Backend>& backend, const std::string& path,
                   const GifRecorder::Options& options, std::string& error,
                   const RecordingReport& report = report_on_stderr,
                   const FileWriter::GiveUp& give_up = {});

// A recording that starts and stops during the run (the window's F9):
// toggle() stops it, or starts one under a new name in the videos folder.
class RecordingSwitch : public Recorder {
  public:
    // Records into path from now on; false with the reason. With new_name
    // the file is a new one of its own (path, else the next free name).
    virtual bool start(const std::string& path, std::string& error, bool new_name = false) = 0;
    // The file being recorded into, or once stopped, the file written.
    virtual std::string path() const = 0;
    // Ends the recording and puts its file in place; false with the reason.
    virtual bool stop(std::string& error) = 0;

  protected:
    ~RecordingSwitch() = default;
};

// Wraps backend in one that records when its switch says; the switch lives
// as long as the backend.
RecordingSwitch* add_recording_switch(std::unique_ptr<Backend>& backend,
                                      const GifRecorder::Options& options,
                                      const RecordingReport& report = report_on_stderr);

}  // namespace platform
