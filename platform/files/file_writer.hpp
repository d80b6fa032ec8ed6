// The one way the platform writes a file. What the name stands for decides how:
//  - a regular file (or a new one) is written to a temporary file in its own
//    directory and renamed over it once every byte is written, so a failure
//    leaves the old file as it was;
//  - a symbolic link is followed, link by link, to the file it names, which
//    is replaced (or created) in its own directory; the link stays;
//  - a file with other hard links, or one in a directory where no temporary
//    can be made, is overwritten in place as a plain write would do;
//  - anything else (a device, a pipe, /dev/stdout) is written straight into;
//    a pipe without a reader is waited for, asking the caller whether to give up.
// Temporaries are named .NAME.<pid>.XXXXXX; a writer removes those of its
// target whose process no longer exists.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class FileWriter {
  public:
    // Asked while the writer waits (for a pipe's reader): true gives up.
    using GiveUp = std::function<bool()>;

    FileWriter() = default;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() { abort(); }

    // False when the target cannot be written; error() says why.
    bool open(const std::string& path, const GiveUp& give_up = {});
    bool is_open() const { return fd_ >= 0; }

    // Buffered. False from the first failed write on (the error is kept).
    bool write(const void* data, std::size_t size);
    // Hands the buffer to the file now (a pipe's reader sees it).
    bool flush();

    // Writes the rest, syncs, closes and puts the file in place. False on
    // any failure; a replaced file is then untouched.
    bool commit();
    // Closes and removes the temporary file.
    void abort();

    // The errno of the first failure, and the system's text for it.
    int error() const { return error_; }
    std::string reason() const;

    // Removes the temporaries of every writer still open: for the moment
    // the process must end at once (a lost display, a screensaver's
    // SIGTERM). Async-signal-safe.
    static void remove_unfinished();

    // How the target is being written (tests).
    enum class Mode { Replace, InPlace, Straight };
    Mode mode() const { return mode_; }

  private:
    bool fail(int error);
    void set_temp(const std::string& temp);
    void clear_temp();
    bool open_in_place(bool existed);
    void remove_stale_temporaries(const std::string& dir, const std::string& base) const;

    int fd_ = -1;
    int error_ = 0;
    bool failed_ = false;
    Mode mode_ = Mode::Replace;
    bool created_ = false;  // in place: the file did not exist before
    std::string target_;    // the file that is written, links followed
    std::string temp_;      // replacing: the temporary file
    mode_t file_mode_ = 0644;
    std::vector<unsigned char> buffer_;
};

}  // namespace platform
